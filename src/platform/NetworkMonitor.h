#pragma once
// Whether this machine has a network, and word when that changes.
#include <functional>

namespace platform {

class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // Whether the desktop believes a network is there now. A loopback store
  // answers without one, so this never decides that a store is unreachable.
  virtual bool isNetworkAvailable() const = 0;
  // Called on the main queue each time availability changes; one listener,
  // an empty function removes it.
  virtual void setListener(std::function<void(bool available)> listener) = 0;
};

// A monitor that always has a network and never changes: the default.
class SteadyNetworkMonitor : public NetworkMonitor {
 public:
  bool isNetworkAvailable() const override { return true; }
  void setListener(std::function<void(bool)>) override {}
};

// A monitor a test moves by hand.
class ScriptedNetworkMonitor : public NetworkMonitor {
 public:
  bool isNetworkAvailable() const override { return available_; }
  void setListener(std::function<void(bool)> listener) override { listener_ = std::move(listener); }
  // Changes availability and tells the listener, as a desktop would.
  void setAvailable(bool available) {
    if (available == available_) return;
    available_ = available;
    if (listener_) listener_(available);
  }

 private:
  bool available_ = true;
  std::function<void(bool)> listener_;
};

}  // namespace platform
