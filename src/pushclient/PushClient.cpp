#include "pushclient/PushClient.h"

#include <random>

#include "platform/CappedJson.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/push/PushRegistrar.h"

namespace pushclient {

namespace {

std::string newDeviceId() {
  std::random_device random;
  std::string bytes(16, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return platform::push::hex(bytes);
}

}  // namespace

std::string encodeState(const PushClientState& s) {
  return nlohmann::json{{"deviceId", s.deviceId}, {"token", s.token},           {"registered", s.registered},
                        {"notification", s.notification}, {"message", s.message}, {"marketing", s.marketing},
                        {"customer", s.customer}}
             .dump(2) +
         "\n";
}

std::optional<PushClientState> decodeState(const std::string& text) {
  // The file may have been changed by anyone: the caps of the service's answers hold for it too.
  const auto value = platform::json::parseCapped(text, kMaxAnswerBytes, kMaxAnswerDepth);
  if (!value || !value->is_object()) return std::nullopt;
  PushClientState s;
  auto str = [&](const char* key, std::string& out) {
    auto it = value->find(key);
    if (it == value->end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  auto flag = [&](const char* key, bool& out) {
    auto it = value->find(key);
    if (it == value->end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  if (!str("deviceId", s.deviceId) || s.deviceId.empty() || !str("token", s.token) || !str("customer", s.customer) ||
      !flag("registered", s.registered) || !flag("notification", s.notification) || !flag("message", s.message) ||
      !flag("marketing", s.marketing))
    return std::nullopt;
  return s;
}

PushClient::PushClient(PushClientConfig config) : config_(std::move(config)) {
  platform::files::sweepTemporaryFiles(config_.stateFile);
  auto read = platform::files::readRegular(config_.stateFile, platform::files::kSmallFileCap);
  if (read && read.value()) {
    if (auto s = decodeState(*read.value())) {
      state_ = *s;
      return;
    }
    platform::log("the push-messaging client's state file is damaged; it is kept aside and started afresh");
    (void)platform::files::moveAside(config_.stateFile);
  } else if (!read) {
    platform::log("cannot read the push-messaging client's state: " + read.error().message);
  }
  state_.deviceId = newDeviceId();
  save();
}

void PushClient::save() {
  if (platform::Status s = platform::files::writeAtomically(config_.stateFile, encodeState(state_)); !s)
    platform::log("cannot keep the push-messaging client's state: " + s.error().message);
}

void PushClient::post(const std::string& path, nlohmann::json body, std::function<void(const PushResult&)> done) {
  body["deviceId"] = state_.deviceId;
  platform::http::Request request;
  request.method = "POST";
  auto url = platform::URL::parse(config_.serviceUrl + path);
  if (!url) {
    platform::mainQueue().post([done = std::move(done)] { done({false, "BAD_URL", "the service address is not usable"}); });
    return;
  }
  request.url = *url;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = body.dump();
  request.timeoutSeconds = config_.timeoutSeconds;
  request.answerQueue = platform::http::AnswerQueue::Main;
  (void)platform::httpClient().send(std::move(request), [done = std::move(done)](platform::Result<platform::http::Response> r) {
    if (!r) {
      done({false, "NETWORK " + std::to_string(r.error().code), r.error().message});
      return;
    }
    done(readAnswer(r.value().status, r.value().body));
  });
}

void PushClient::setFlags(bool notification, bool message, bool marketing, Completion completion) {
  post("/flags", {{"notification", notification}, {"message", message}, {"marketing", marketing}},
       liveness_.guard([this, notification, message, marketing, completion = std::move(completion)](const PushResult& r) {
         if (r.success) {
           state_.notification = notification;
           state_.message = message;
           state_.marketing = marketing;
           save();
         }
         if (completion) completion(r);
       }));
}

void PushClient::setFlags(bool notification, bool message) {
  setFlags(notification, message, state_.marketing, {});
}

void PushClient::setToken(const std::string& tokenBytes) {
  const std::string token = platform::push::hex(tokenBytes);
  state_.token = token;
  save();
  post("/register", {{"token", token}}, liveness_.guard([this](const PushResult& r) {
         if (r.success && !state_.registered) {
           state_.registered = true;
           save();
         }
         if (delegate_) delegate_->didSaveToken(r);
       }));
}

void PushClient::registerWithoutToken() {
  post("/register", {{"token", nullptr}}, liveness_.guard([this](const PushResult& r) {
         if (r.success && !state_.registered) {
           state_.registered = true;
           save();
         }
         if (delegate_) delegate_->didSaveToken(r);
       }));
}

void PushClient::signIn(const std::string& customerId, Completion completion) {
  post("/customer", {{"customer", customerId}},
       liveness_.guard([this, customerId, completion = std::move(completion)](const PushResult& r) {
         if (r.success) {
           state_.customer = customerId;
           save();
         }
         if (completion) completion(r);
       }));
}

}  // namespace pushclient
