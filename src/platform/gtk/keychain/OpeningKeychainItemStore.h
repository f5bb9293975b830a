#pragma once
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/KeychainItemStore.h"
#include "platform/Queue.h"

namespace platform::gtk {

// A keychain that opens on a thread of its own (D-Bus round trips, perhaps
// the desktop's unlock prompt) while the process goes on starting. Its
// calls wait for the opening; whenOpen lets the main loop wait without
// blocking. When the opening failed every call fails (find: nullopt, logged).
class OpeningKeychainItemStore : public KeychainItemStore {
 public:
  using Opened = Result<std::shared_ptr<KeychainItemStore>>;
  using Opener = std::function<Opened()>;
  explicit OpeningKeychainItemStore(Opener open);
  // Waits for the opening thread; destroy it before the queue whenOpen names.
  ~OpeningKeychainItemStore() override;

  // `done` runs on `queue` once the store is open (ok) or could not be (why). Once.
  void whenOpen(MainQueue& queue, std::function<void(const Status&)> done);

  std::optional<std::string> find(const KeychainItemName& name) const override;
  Status save(const KeychainItemName& name, const std::string& data) override;
  Result<std::optional<std::string>> update(const KeychainItemName& name, const Change& change) override;
  Status remove(const KeychainItemName& name) override;

 private:
  const Opened& opened() const { return opened_.get(); }
  // Posts `done` with the opening's outcome.
  static void tell(MainQueue& queue, std::function<void(const Status&)> done, const Opened& result);

  std::shared_future<Opened> opened_;
  std::mutex mutex_;
  bool finished_ = false;                    // guarded by mutex_
  MainQueue* queue_ = nullptr;               // guarded by mutex_
  std::function<void(const Status&)> done_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace platform::gtk
