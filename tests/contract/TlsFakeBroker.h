#pragma once
// A peer at the broker's address that speaks TLS (a certificate of its own,
// which the test trusts) and then answers a device's CONNECT with a script of
// bytes: a CONNACK and garbage, or a message and its redelivery. Counts the
// connections it took.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace contract {

class TlsFakeBroker {
 public:
  // `script` is sent after the first bytes of each connection; then it waits
  // for the device to close. `certificateFile` gets the PEM the device must trust.
  TlsFakeBroker(std::uint16_t port, std::string script, const std::string& certificateFile);
  ~TlsFakeBroker();
  TlsFakeBroker(const TlsFakeBroker&) = delete;
  TlsFakeBroker& operator=(const TlsFakeBroker&) = delete;
  bool ready() const { return ready_; }
  int accepted() const { return accepted_; }

 private:
  void serve();

  std::string script_, certificate_, key_;
  int fd_ = -1, stop_ = -1;
  bool ready_ = false;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace contract
