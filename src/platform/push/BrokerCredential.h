#pragma once
// This installation's own account at the push broker. The push id names a
// device to the push-messaging service and the store, so it is no secret;
// the broker takes a device only with a second secret of its own, made at
// the first registration, kept in the container and registered with the push
// gateway over HTTPS. The secret goes nowhere else: not to the log, the trace
// or a page.
#include <functional>
#include <string>
#include <utility>

#include "platform/KeychainItemStore.h"
#include "platform/Result.h"

namespace platform::push {

// The secret of this installation, kept in the container (0600, written atomically).
class CredentialFile {
 public:
  static constexpr std::size_t kSecretBytes = 32;
  explicit CredentialFile(std::string path) : path_(std::move(path)) {}

  struct Credential {
    std::string secret;  // hex, the broker password
    bool made = false;   // made just now: the gateway does not know it yet
  };
  // The kept secret, or a new one once written. A file that cannot be read is
  // an error and stays as it is; a damaged or oversized one is kept aside as
  // <name>.corrupt and a new secret takes its place.
  Result<Credential> loadOrCreate() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Where the keychain keeps the installations' broker secrets: this service,
// the push id as account (the keychain outlives an installation and is
// shared by them; a new installation has a new push id).
inline constexpr const char* kBrokerCredentialService = "com.merova.shop.push-broker";

// The installation's secret, kept in the keychain, so the container holds
// no secret (the desktop's keyring also keeps it encrypted). One that an
// earlier start kept in `legacy` moves over once: stored, read back, then
// the file goes. An error when the keychain cannot be read or written.
Result<CredentialFile::Credential> keptCredential(KeychainItemStore& keychain, const std::string& pushId,
                                                  const CredentialFile& legacy);

// Registers (push id, secret) with the push gateway: a JSON POST to `url`,
// answered on the main queue with success, or with why it was refused. Call
// from the main queue. A push id that has another secret at the gateway is
// refused (a push id alone takes no device's account over).
void registerCredential(const std::string& url, const std::string& pushId, const std::string& secret,
                        double timeoutSeconds, std::function<void(Status)> done);

// The gateway's answer, read strictly: success only for a 2xx JSON object with "success": true.
Status credentialAnswer(int status, const std::string& body);

}  // namespace platform::push
