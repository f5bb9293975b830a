#pragma once
// The push port's account at the broker: user name = push id, password = the
// installation's secret (platform/push/BrokerCredential.h). Prepared on the
// main queue before the network thread starts; when the broker refuses it
// (its data was reset, say), the network thread has it registered again, once
// per process, and a second refusal is the registration's error.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/Liveness.h"
#include "platform/Queue.h"
#include "platform/Result.h"
#include "platform/push/BrokerCredential.h"

namespace platform::gtk {

class BrokerAccount {
 public:
  // `credentialUrl`: where the gateway takes a device's credential (https);
  // the secret is kept in `file`.
  BrokerAccount(std::string credentialUrl, std::string file, double timeoutSeconds, MainQueue& main);

  // Main queue: loads the kept secret, or makes one and registers it; `done`
  // hears, on the main queue, whether the broker may be asked now.
  void prepare(const std::string& pushId, std::function<void(Status)> done);
  // The password of the CONNECT; set by prepare before the network thread starts, then fixed.
  const std::string& secret() const { return secret_; }

  // Network thread, after a CONNACK that refused the account: registers it
  // again (once per process) and waits for the gateway; true when it took it,
  // so the next attempt may go at once. Otherwise `why` says what the
  // registration reports. Gives up at once when `stopping` is set.
  bool renewAfterRefusal(const std::atomic<bool>& stopping, std::string& why);

 private:
  void registerAtGateway(std::function<void(Status)> done);

  std::string url_;
  push::CredentialFile file_;
  double timeoutSeconds_;
  MainQueue& main_;
  std::string pushId_, secret_;
  bool renewed_ = false;  // network thread only
  Liveness liveness_;
};

}  // namespace platform::gtk
