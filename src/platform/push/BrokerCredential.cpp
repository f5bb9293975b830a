#include "platform/push/BrokerCredential.h"

#include "platform/CappedJson.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/http/HttpClient.h"
#include "platform/push/PushRegistrar.h"

namespace platform::push {

namespace {

constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
constexpr int kMaxAnswerDepth = 8;
constexpr int kRefused = 3011;

bool isSecretText(const std::string& text) {
  return text.size() == 2 * CredentialFile::kSecretBytes &&
         text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

Result<CredentialFile::Credential> CredentialFile::loadOrCreate() const {
  files::sweepTemporaryFiles(path_);
  auto read = files::readRegular(path_, files::kSmallFileCap);
  if (!read && !files::isTooLarge(read.error()))
    return Error{read.error().domain, read.error().code, "cannot read the push credential: " + read.error().message};
  if (read && read.value()) {
    const std::string& text = *read.value();
    const std::string secret = text.substr(0, text.find('\n'));
    if (isSecretText(secret)) return Credential{secret, false};
  }
  if (!read || read.value()) {
    // Damaged: kept for a look, never written over unseen. The file's bytes are not logged.
    if (Status moved = files::moveAside(path_); !moved)
      return Error{moved.error().domain, moved.error().code,
                   "cannot keep the damaged push credential: " + moved.error().message};
    log("the push credential " + path_ + " is damaged; kept as " + path_ + ".corrupt, a new one is made");
  }
  auto bytes = randomBytes(kSecretBytes, "the push credential");
  if (!bytes) return bytes.error();
  Credential made{hex(bytes.value()), true};
  if (Status s = files::writeAtomically(path_, made.secret + "\n"); !s) return s.error();
  return made;
}

Status credentialAnswer(int status, const std::string& body) {
  const auto value = json::parseCapped(body, kMaxAnswerBytes, kMaxAnswerDepth);
  std::string message;
  if (value && value->is_object())
    if (auto it = value->find("message"); it != value->end() && it->is_string()) message = it->get<std::string>();
  const bool success = status >= 200 && status <= 299 && value && value->is_object() && value->contains("success") &&
                       (*value)["success"].is_boolean() && (*value)["success"].get<bool>();
  if (success) return {};
  return Error{ErrorDomain::Platform, kRefused,
               "the push gateway refused this device's credential (HTTP " + std::to_string(status) +
                   (message.empty() ? "" : ": " + message) + ")"};
}

void registerCredential(const std::string& url, const std::string& pushId, const std::string& secret,
                        double timeoutSeconds, std::function<void(Status)> done) {
  auto address = URL::parse(url);
  if (!address || address->scheme() != "https") {
    mainQueue().post([done = std::move(done)] {
      done(Error{ErrorDomain::Settings, kRefused, "the push gateway's credential address is not an https address"});
    });
    return;
  }
  http::Request request;
  request.method = "POST";
  request.url = *address;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  // The body carries the secret: the HTTP trace never shows bodies.
  request.body = nlohmann::json{{"pushId", pushId}, {"secret", secret}}.dump();
  request.timeoutSeconds = timeoutSeconds;
  request.answerQueue = http::AnswerQueue::Main;
  (void)httpClient().send(std::move(request), [done = std::move(done)](Result<http::Response> r) {
    if (!r) {
      done(Error{r.error().domain, r.error().code, "the push gateway could not be reached: " + r.error().message});
      return;
    }
    done(credentialAnswer(r.value().status, r.value().body));
  });
}

}  // namespace platform::push
