/*
 * Runs the opener on its own thread and passes the outcome on in two ways: a shared future, on
 * which the keychain calls block, and a callback posted to a queue. The mutex decides which side
 * posts it, the opening thread or whenOpen.
 */
#include "platform/gtk/keychain/OpeningKeychainItemStore.h"

#include "platform/Log.h"

namespace platform::gtk {

// opened_ is read on the callers' thread only; the opening thread keeps its own copy of the outcome.
OpeningKeychainItemStore::OpeningKeychainItemStore(Opener open) {
  std::promise<Opened> promise;
  opened_ = promise.get_future().share();
  thread_ = std::thread([this, open = std::move(open), promise = std::move(promise)]() mutable {
    const Opened result = open();
    // Set before finished_, so whenOpen's get() does not block once it sees the flag.
    promise.set_value(result);
    std::lock_guard lock(mutex_);
    finished_ = true;
    if (done_) tell(*queue_, std::move(done_), result);
  });
}

void OpeningKeychainItemStore::tell(MainQueue& queue, std::function<void(const Status&)> done, const Opened& result) {
  Status status = result ? Status() : Status(result.error());
  queue.post([done = std::move(done), status = std::move(status)] { done(status); });
}

OpeningKeychainItemStore::~OpeningKeychainItemStore() {
  // The thread uses this object's members, so they must outlive it; an unanswered unlock prompt
  // holds the destructor up.
  if (thread_.joinable()) thread_.join();
}

void OpeningKeychainItemStore::whenOpen(MainQueue& queue, std::function<void(const Status&)> done) {
  std::lock_guard lock(mutex_);
  if (finished_) return tell(queue, std::move(done), opened_.get());
  // There is one slot: another call before the opening ends replaces the waiting callback.
  queue_ = &queue;
  done_ = std::move(done);
}

std::optional<std::string> OpeningKeychainItemStore::find(const KeychainItemName& name) const {
  if (!opened()) {
    log("keychain: " + opened().error().message);
    return std::nullopt;
  }
  return opened().value()->find(name);
}

Status OpeningKeychainItemStore::save(const KeychainItemName& name, const std::string& data) {
  if (!opened()) return opened().error();
  return opened().value()->save(name, data);
}

Result<std::optional<std::string>> OpeningKeychainItemStore::update(const KeychainItemName& name,
                                                                    const Change& change) {
  if (!opened()) return opened().error();
  return opened().value()->update(name, change);
}

Status OpeningKeychainItemStore::remove(const KeychainItemName& name) {
  if (!opened()) return opened().error();
  return opened().value()->remove(name);
}

}  // namespace platform::gtk
