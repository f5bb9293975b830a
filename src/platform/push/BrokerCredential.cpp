#include "platform/push/BrokerCredential.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

Result<CredentialFile::Credential> CredentialFile::loadOrCreate() const {
  auto kept = keptRandomBytes(path_, kSecretBytes, "the push credential");
  if (!kept) return kept.error();
  return Credential{hex(kept.value().bytes), kept.value().made};
}

Result<CredentialFile::Credential> keptCredential(KeychainItemStore& keychain, const std::string& pushId,
                                                  const CredentialFile& legacy) {
  const KeychainItemName name{kBrokerCredentialService, pushId};
  if (files::exists(legacy.path())) {
    auto kept = legacy.loadOrCreate();
    if (!kept) return kept.error();
    if (Status saved = keychain.save(name, kept.value().secret); !saved) return saved.error();
    if (keychain.find(name) != kept.value().secret)
      return Error{ErrorDomain::Platform, EIO,
                   "the push credential did not read back from the keychain; it stays in " + legacy.path()};
    if (::unlink(legacy.path().c_str()) != 0)
      log("the push credential is in the keychain, but its old file stays: " + legacy.path() + ": " +
          std::strerror(errno));
    else
      log("the push credential moved from the container into the keychain");
    return kept.value();
  }
  bool made = false;
  std::optional<Error> failed;
  auto stored = keychain.update(name, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (current && current->size() == 2 * CredentialFile::kSecretBytes) return std::nullopt;
    auto bytes = randomBytes(CredentialFile::kSecretBytes, "the push credential");
    if (!bytes) {
      failed = bytes.error();
      return std::nullopt;
    }
    made = true;
    return hex(bytes.value());
  });
  if (failed) return *failed;
  if (!stored) return stored.error();
  if (!stored.value()) return Error{ErrorDomain::Platform, EIO, "the keychain kept no push credential"};
  return CredentialFile::Credential{*stored.value(), made};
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
