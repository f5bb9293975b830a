/*
 * Keeps a device's push state in a file and reports changes to a service by HTTP. The constructor
 * loads or creates the state; each operation then sends a request whose answer, on the main queue,
 * updates state_, saves it and tells the completion or the delegate. Received pushes take a second
 * path: the message id is taken from the payload, looked up under a limit with a waiting line, and
 * the outcome handed to the delegate. The counters and state_ have no lock, which is why
 * everything must stay on the main queue.
 */
#include "pushclient/PushClient.h"

#include <random>

#include "platform/CappedJson.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/http/HttpClient.h"
#include "platform/push/HandledMessages.h"
#include "platform/push/PushRegistrar.h"
#include "platform/ui/Application.h"

namespace pushclient {

namespace {

// Sixteen random bytes, of which each keeps the low eight bits of one draw, written as 32 hex
// digits.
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

// All or nothing: one missing key or one value of the wrong type rejects the whole text, so a
// half-filled state is never returned. An empty deviceId is rejected too, while an empty token or
// customer is valid and means there is none yet.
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

// Ends in one of three ways: the stored state is taken over, a fresh one is started and saved, or
// a fresh one is used in memory only because the file must not be overwritten.
PushClient::PushClient(PushClientConfig config) : config_(std::move(config)) {
  platform::files::sweepTemporaryFiles(config_.stateFile);
  auto read = platform::files::readRegular(config_.stateFile, platform::files::kSmallFileCap);
  if (!read && !platform::files::isTooLarge(read.error())) {
    // The start checks this file first; should it become unreadable since, it is still never written over.
    platform::log("cannot read the push-messaging client's state: " + read.error().message);
    writable_ = false;
  } else if (!read || read.value()) {
    // Two cases arrive here: a file over the size cap, where read holds an error, and a file whose
    // text was read. A successful read without text skips this branch and starts afresh with
    // nothing to set aside.
    if (read) {
      if (auto s = decodeState(*read.value())) {
        state_ = *s;
        return;
      }
    }
    const std::string why = read ? "it is damaged" : read.error().message;
    if (platform::Status moved = platform::files::moveAside(config_.stateFile); !moved) {
      platform::log("the push-messaging client's state is not usable (" + why + ") and " + moved.error().message +
                    "; it is left as it is");
      // The old file is still in place, so saving now would destroy the only copy of it.
      writable_ = false;
    } else {
      platform::log("the push-messaging client's state is not usable (" + why + "); kept as " + config_.stateFile +
                    ".corrupt, started afresh");
    }
  }
  // Reached whenever no stored state was taken over. With writable_ false, save does nothing and
  // this id lasts only as long as the object.
  state_.deviceId = newDeviceId();
  save();
}

// A failed write is only logged: the state in memory stays in force, and the next save writes it
// whole again.
void PushClient::save() {
  if (!writable_) return;
  if (platform::Status s = platform::files::writeAtomically(config_.stateFile, encodeState(state_)); !s)
    platform::log("cannot keep the push-messaging client's state: " + s.error().message);
}

// Common path of every POST. It adds the device id to the body, so callers pass only their own
// fields, and it turns a bad address, a network error and an answer alike into one PushResult for
// done.
void PushClient::post(const std::string& path, nlohmann::json body, std::function<void(const PushResult&)> done) {
  body["deviceId"] = state_.deviceId;
  platform::http::Request request;
  request.method = "POST";
  auto url = platform::URL::parse(config_.serviceUrl + path);
  if (!url) {
    // Queued instead of called directly, so that done never runs before post has returned, just as
    // with a real answer.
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
      // No HTTP status exists here, so the code is built from the error's number: -1004 gives
      // "NETWORK -1004".
      done({false, "NETWORK " + std::to_string(r.error().code), r.error().message});
      return;
    }
    done(readAnswer(r.value().status, r.value().body));
  });
}

void PushClient::setFlags(bool notification, bool message, bool marketing, Completion completion) {
  // The three values travel with the callback and reach state_ only on success; after a refusal
  // the getters still give the earlier flags. The callback uses this and may come late, hence the
  // guard.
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

// The token is stored before the service answers, whereas registered waits for a success. The
// request goes out even for an unchanged token, so each call leads to a registration attempt.
void PushClient::setToken(const std::string& tokenBytes) {
  const std::string token = platform::push::hex(tokenBytes);
  // The same token at every start: the state on disk is already right.
  if (token != state_.token) {
    state_.token = token;
    save();
  }
  post("/register", {{"token", token}}, liveness_.guard([this](const PushResult& r) {
         // Only the first success changes anything, so later registrations cause no file write.
         // Nothing here sets registered back to false.
         if (r.success && !state_.registered) {
           state_.registered = true;
           save();
         }
         if (delegate_) delegate_->didSaveToken(r);
       }));
}

void PushClient::registerWithoutToken() {
  // The token is sent as an explicit JSON null, and a token already stored in state_ is left as it
  // is.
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
         // The customer is replaced only when the service accepted the new one, so customer()
         // never runs ahead of the service's answer.
         if (r.success) {
           state_.customer = customerId;
           save();
         }
         if (completion) completion(r);
       }));
}

}  // namespace pushclient

namespace pushclient {

namespace {

std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Accepts both shapes a push arrives in. Launch options holding the payload under the
// remote-notification key yield that inner map; a bare payload lacks the key and is returned
// whole. The same happens when the entry is there but is not a map.
std::optional<platform::ValueMap> pushPayloadOf(const std::optional<platform::ValueMap>& dictionary) {
  if (!dictionary) return std::nullopt;
  auto it = dictionary->find(platform::ui::kLaunchOptionsRemoteNotificationKey);
  if (it != dictionary->end() && it->second.asMap()) return *it->second.asMap();
  return dictionary;
}

std::optional<std::int64_t> messageIdOf(const platform::ValueMap& payload) { return platform::push::messageIdOf(payload); }

// Succeeds only if the answer reports success and also carries data with a usable id. Title, body
// and link are optional: a missing one, or one that is not a string, stays absent without failing
// the message.
PushMessageResult readMessageAnswer(int status, std::string_view body) {
  PushMessageResult out;
  // Assigning through the base fills success, code and message only; the message fields stay
  // absent until the id has been checked.
  static_cast<PushResult&>(out) = readAnswer(status, body);
  if (!out.success) return out;
  const auto value = platform::json::parseCapped(body, kMaxAnswerBytes, kMaxAnswerDepth);
  const nlohmann::json* data = nullptr;
  if (value && value->is_object())
    if (auto it = value->find("data"); it != value->end() && it->is_object()) data = &*it;
  // The id must be a JSON integer above 0: 7 passes, while "7", 7.0 and 0 do not. A number too
  // large for 64 signed bits, such as 18446744073709551615, converts to -1 and is refused by the
  // same test.
  const nlohmann::json* id = nullptr;
  if (data)
    if (auto it = data->find("id"); it != data->end() && it->is_number_integer() && it->get<std::int64_t>() > 0) id = &*it;
  if (!id) {
    // Built anew because out already says success, which must not reach the caller with this
    // failure.
    PushMessageResult bad;
    bad.code = "BAD_ANSWER";
    bad.message = "the service's message has no usable id";
    return bad;
  }
  // data is not null here, since id was found inside it.
  out.messageId = id->get<std::int64_t>();
  out.title = textOf(*data, "title");
  out.body = textOf(*data, "body");
  out.link = textOf(*data, "link");
  return out;
}

void PushClient::receivePush(const std::optional<platform::ValueMap>& dictionary, const std::string& tag) {
  std::optional<platform::ValueMap> payload = pushPayloadOf(dictionary);
  const std::optional<std::int64_t> id = payload ? messageIdOf(*payload) : std::nullopt;
  if (!id) {
    platform::log("push received without a usable message id (" + tag + ")");
    PushMessageResult failed;
    failed.code = "NO_MESSAGE_ID";
    failed.message = "the push carries no usable message id";
    // The dictionary as it came, as the callback promises.
    platform::mainQueue().post(liveness_.guard([this, failed, dictionary, tag] { deliverReceived(failed, dictionary, tag); }));
    return;
  }
  lookUp(*id, std::move(*payload), tag);
}

// Starts a look-up, queues it or drops it. If 30 pushes arrive before any answer, 4 are sent, 16
// wait and 10 are dropped; the drop log decides when a line is due, so not every drop need write
// one.
void PushClient::lookUp(std::int64_t messageId, platform::ValueMap payload, std::string tag) {
  // A flood must not become thousands of requests in the HTTP client's queue.
  if (lookUpsInFlight_ >= kMaxLookUpsInFlight) {
    if (waitingLookUps_.size() >= kMaxWaitingLookUps) {
      if (std::string line = lookUpDrops_.dropped(std::chrono::steady_clock::now()); !line.empty()) platform::log(line);
      return;
    }
    waitingLookUps_.push_back({messageId, std::move(payload), std::move(tag)});
    return;
  }
  // The slot is taken before the address is checked, so each way out from here, the bad address
  // included, must give it back through lookUpEnded exactly once.
  ++lookUpsInFlight_;
  platform::http::Request request;
  request.method = "GET";
  auto url = platform::URL::parse(config_.serviceUrl + "/messages/" + std::to_string(messageId));
  if (!url) {
    PushMessageResult failed;
    failed.code = "BAD_URL";
    failed.message = "the service address is not usable";
    // Queueing also keeps the stack flat: lookUpEnded may start the next waiting look-up, which
    // would fail in the same way and otherwise nest inside this one.
    platform::mainQueue().post(liveness_.guard([this, failed, payload = std::move(payload), tag = std::move(tag)] {
      lookUpEnded();
      deliverReceived(failed, payload, tag);
    }));
    return;
  }
  request.url = *url;
  request.headers = {{"Accept", "application/json"}};
  request.timeoutSeconds = config_.timeoutSeconds;
  request.answerQueue = platform::http::AnswerQueue::Main;
  (void)platform::httpClient().send(
      std::move(request), liveness_.guard([this, payload = std::move(payload), tag = std::move(tag)](
                                              platform::Result<platform::http::Response> r) {
        PushMessageResult result;
        if (!r) {
          result.code = "NETWORK " + std::to_string(r.error().code);
          result.message = r.error().message;
        } else {
          result = readMessageAnswer(r.value().status, r.value().body);
        }
        // The slot is passed on before the delegate is called, so a receivePush made from within
        // didReceivePush meets up-to-date counts.
        lookUpEnded();
        deliverReceived(std::move(result), payload, tag);
      }));
}

// Frees a slot and gives it to the longest-waiting look-up. The count drops first because lookUp
// tests it again: with 4 under way it goes to 3, then back to 4. Without that, the entry would
// just rejoin the end of the line.
void PushClient::lookUpEnded() {
  --lookUpsInFlight_;
  if (waitingLookUps_.empty()) return;
  WaitingLookUp next = std::move(waitingLookUps_.front());
  waitingLookUps_.pop_front();
  lookUp(next.messageId, std::move(next.payload), std::move(next.tag));
}

void PushClient::deliverReceived(std::optional<PushMessageResult> result, std::optional<platform::ValueMap> payload,
                                 std::string tag) {
  if (result) platform::log("push look-up (" + tag + "): " + result->describe());
  // The delegate is read at delivery, not when the push came in. The pointer is not owned, so it
  // must be cleared or stay valid as long as answers can arrive.
  if (delegate_) delegate_->didReceivePush(result, payload, tag);
}

// An absent id is sent as JSON null, so the report is still made. The delegate hears the outcome
// before the completion does, and state_ is not touched.
void PushClient::reportRead(std::optional<std::int64_t> messageId, Completion completion) {
  post("/read", {{"messageId", messageId ? nlohmann::json(*messageId) : nlohmann::json()}},
       liveness_.guard([this, completion = std::move(completion)](const PushResult& r) {
         if (delegate_) delegate_->didReportRead(r);
         if (completion) completion(r);
       }));
}

}  // namespace pushclient
