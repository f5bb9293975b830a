#include "platform/gtk/push/BrokerAccount.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Trace.h"

namespace platform::gtk {

BrokerAccount::BrokerAccount(std::string credentialUrl, std::string file, double timeoutSeconds, MainQueue& main)
    : url_(std::move(credentialUrl)), file_(std::move(file)), timeoutSeconds_(timeoutSeconds), main_(main) {}

void BrokerAccount::prepare(const std::string& pushId, std::function<void(Status)> done) {
  pushId_ = pushId;
  auto credential = file_.loadOrCreate();
  if (!credential) {
    main_.post([done = std::move(done), error = credential.error()] { done(error); });
    return;
  }
  secret_ = credential.value().secret;
  if (!credential.value().made) {
    main_.post([done = std::move(done)] { done(Status{}); });
    return;
  }
  registerAtGateway(std::move(done));
}

void BrokerAccount::registerAtGateway(std::function<void(Status)> done) {
  push::registerCredential(url_, pushId_, secret_, timeoutSeconds_, liveness_.guard([done = std::move(done)](Status s) {
    trace().emit("pushBroker", {{"phase", "credential"}, {"registered", s.ok()}});
    done(std::move(s));
  }));
}

bool BrokerAccount::renewAfterRefusal(const std::atomic<bool>& stopping, std::string& why) {
  if (renewed_) {
    why = "the push broker refused this device's credential";
    return false;
  }
  renewed_ = true;
  // The answer outlives this object's wait: the main queue may hand it over after the thread gave up.
  struct Answer {
    std::mutex mutex;
    std::condition_variable given;
    std::optional<Status> status;
  };
  auto answer = std::make_shared<Answer>();
  main_.post(liveness_.guard([this, answer] {
    registerAtGateway([answer](Status s) {
      std::lock_guard lock(answer->mutex);
      answer->status = std::move(s);
      answer->given.notify_all();
    });
  }));
  std::unique_lock lock(answer->mutex);
  while (!answer->status && !stopping) answer->given.wait_for(lock, std::chrono::milliseconds(50));
  if (!answer->status) {
    why = "stopped";
    return false;
  }
  if (!answer->status->ok()) {
    why = answer->status->error().message;
    return false;
  }
  return true;
}

}  // namespace platform::gtk
