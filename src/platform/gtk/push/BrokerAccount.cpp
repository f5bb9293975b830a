/*
 * Gets the broker login's secret from the keychain and has it registered by a request that runs on
 * the main queue while the network thread waits. prepare() must succeed first, because
 * ensureRegistered() sends the pushId_ and secret_ it stored. refused() clears registered_ one
 * time, which makes the next ensureRegistered() ask the gateway again.
 */
#include "platform/gtk/push/BrokerAccount.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Platform.h"
#include "platform/Trace.h"

namespace platform::gtk {

BrokerAccount::BrokerAccount(std::string credentialUrl, std::string file, double timeoutSeconds, MainQueue& main)
    : url_(std::move(credentialUrl)), file_(std::move(file)), timeoutSeconds_(timeoutSeconds), main_(main) {}

Status BrokerAccount::prepare(const std::string& pushId) {
  auto credential = push::keptCredential(keychain(), pushId, file_);
  if (!credential) return credential.error();
  pushId_ = pushId;
  secret_ = credential.value().secret;
  // A secret made just now is unknown to the gateway; a kept one counts as registered until the
  // broker refuses it.
  registered_ = !credential.value().made;
  return {};
}

bool BrokerAccount::ensureRegistered(const std::atomic<bool>& stopping, std::string& why) {
  if (registered_) return true;
  // The answer outlives this wait: the main queue may hand it over after the thread gave up.
  struct Answer {
    std::mutex mutex;
    std::condition_variable given;
    std::optional<Status> status;
  };
  auto answer = std::make_shared<Answer>();
  main_.post(liveness_.guard([this, answer] {
    push::registerCredential(url_, pushId_, secret_, timeoutSeconds_, [answer](Status s) {
      trace().emit("pushBroker", {{"phase", "credential"}, {"registered", s.ok()}});
      std::lock_guard lock(answer->mutex);
      answer->status = std::move(s);
      answer->given.notify_all();
    });
  }));
  // Nothing notifies `given` when `stopping` is set, so the wait runs in slices of 50 ms and
  // checks the flag after each.
  std::unique_lock lock(answer->mutex);
  while (!answer->status && !stopping) answer->given.wait_for(lock, std::chrono::milliseconds(50));
  if (!answer->status) {
    why = "stopped while the push gateway was asked";
    return false;
  }
  if (!answer->status->ok()) {
    why = answer->status->error().message;
    return false;
  }
  registered_ = true;
  return true;
}

bool BrokerAccount::refused(std::string& why) {
  if (renewed_) {
    why = "the push broker refused this device's credential";
    return false;
  }
  renewed_ = true;
  registered_ = false;
  return true;
}

}  // namespace platform::gtk
