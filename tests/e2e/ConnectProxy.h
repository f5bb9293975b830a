#pragma once
// An HTTP proxy on loopback for the tests, as a user's desktop would point
// the app to: it takes CONNECT requests, records each target and either
// tunnels to it (loopback targets only) or refuses with 403. It stops by
// itself with the object.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ConnectProxy {
 public:
  enum class Mode { Tunnel, Refuse };
  explicit ConnectProxy(Mode mode);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  // "host:port" of every CONNECT so far, in order; "-" for a request that was not one.
  std::vector<std::string> targets();

 private:
  void accept();
  void serve(int client);

  Mode mode_;
  int listener_ = -1, port_ = 0;
  int stop_[2] = {-1, -1};  // a pipe whose read end wakes every thread at the end
  std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};
