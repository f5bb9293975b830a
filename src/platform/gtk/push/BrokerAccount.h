#pragma once
// The push port's account at the broker: user name = push id, password = the
// installation's secret (platform/push/BrokerCredential.h). A secret made at
// the first registration is registered with the gateway before the first
// CONNECT; when the broker refuses a kept one (its data was reset, say), it is
// registered again, once per process, and a second refusal is the
// registration's error.
#include <atomic>
#include <string>

#include "platform/Liveness.h"
#include "platform/Queue.h"
#include "platform/Result.h"
#include "platform/push/BrokerCredential.h"

namespace platform::gtk {

class BrokerAccount {
 public:
  // `credentialUrl`: where the gateway takes a device's credential (https);
  // the secret is kept in the keychain, moved there from `file` when an
  // earlier start kept it in the container.
  BrokerAccount(std::string credentialUrl, std::string file, double timeoutSeconds, MainQueue& main);

  // Main queue, before the network thread starts: the kept secret, or a new
  // one. An error when the keychain or the old file cannot be read (the file
  // stays as it is) or written.
  Status prepare(const std::string& pushId);
  // The password of the CONNECT; fixed once prepared.
  const std::string& secret() const { return secret_; }

  // Network thread, before a CONNECT: registers the secret with the gateway
  // unless it took it already, waiting for its answer; false with `why` when
  // it did not take it. Gives up at once when `stopping` is set.
  bool ensureRegistered(const std::atomic<bool>& stopping, std::string& why);
  // Network thread, after a CONNACK that refused the account: true when it is
  // to be registered again at the next attempt (once per process), else
  // false with the registration's error in `why`.
  bool refused(std::string& why);

 private:
  std::string url_;
  push::CredentialFile file_;
  double timeoutSeconds_;
  MainQueue& main_;
  std::string pushId_, secret_;
  bool registered_ = false, renewed_ = false;  // network thread once it runs
  Liveness liveness_;
};

}  // namespace platform::gtk
