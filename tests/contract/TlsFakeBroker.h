#pragma once
// A peer at the broker's address that speaks TLS (a certificate of its own,
// which the test trusts) and then answers a device's CONNECT with a script of
// bytes: a CONNACK and garbage, or a message and its redelivery. Counts the
// connections it took and keeps what the devices sent.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace contract {

class TlsFakeBroker {
 public:
  // `script` is sent after the first bytes of each connection; then it waits
  // for the device to close. `certificateFile` gets the PEM the device must trust.
  TlsFakeBroker(std::uint16_t port, std::string script, const std::string& certificateFile);
  // One step of the script after each of the device's TLS records: the CONNECT, the
  // SUBSCRIBE, ... (a device sends each packet in a record of its own).
  TlsFakeBroker(std::uint16_t port, std::vector<std::string> steps, const std::string& certificateFile);
  ~TlsFakeBroker();
  TlsFakeBroker(const TlsFakeBroker&) = delete;
  TlsFakeBroker& operator=(const TlsFakeBroker&) = delete;
  bool ready() const { return ready_; }
  int accepted() const { return accepted_; }
  // The bytes the devices sent, every connection's in turn.
  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve();

  std::vector<std::string> steps_;
  std::string certificate_, key_;
  mutable std::mutex mutex_;
  std::string received_;
  int fd_ = -1, stop_ = -1;
  bool ready_ = false;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace contract
