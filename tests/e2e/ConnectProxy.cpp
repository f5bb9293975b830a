/*
 * A loopback HTTP proxy that answers CONNECT requests and remembers their targets. One thread
 * accepts clients and starts a thread for each, which reads the request head, then either refuses
 * it or relays bytes to a port on 127.0.0.1. All threads poll the read end of the stop_ pipe
 * beside their sockets, so closing its write end in the destructor ends them. targets_ is shared
 * between the threads and the test, under mutex_.
 */
#include "ConnectProxy.h"

#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kMaxHead = 8192;
// Finished threads stay in connections_ until the destructor, so this limits the clients served
// over the proxy's whole life.
constexpr std::size_t kMaxConnections = 64;

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

ConnectProxy::ConnectProxy(Mode mode) : mode_(mode) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) return;
  listener_ = contract::listenOnLoopback(0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (listener_ < 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
  port_ = ntohs(a.sin_port);
  // Started last: the thread uses listener_ and stop_, which must be set by then.
  acceptor_ = std::thread([this] { accept(); });
}

ConnectProxy::~ConnectProxy() {
  if (stop_[1] >= 0) ::close(stop_[1]);  // every poll below sees the hang-up
  // The acceptor goes first, since it appends to connections_; the descriptors are closed only
  // after the threads polling them have ended.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : connections_) t.join();
  if (listener_ >= 0) ::close(listener_);
  if (stop_[0] >= 0) ::close(stop_[0]);
}

std::vector<std::string> ConnectProxy::targets() {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::accept() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // A hang-up is reported though only POLLIN was asked for, so any revents on the pipe means
    // stop.
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (connections_.size() >= kMaxConnections) {
      ::close(client);
      continue;
    }
    // Needs no lock: the destructor touches connections_ only after joining this thread.
    connections_.emplace_back([this, client] { serve(client); });
  }
}

// Owns `client` and closes it on every way out.
void ConnectProxy::serve(int client) {
  std::string head;
  char buffer[16384];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    pollfd fds[2] = {{client, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // A client silent for 10 seconds is dropped before its target is recorded.
    if (::poll(fds, 2, 10000) <= 0 || fds[1].revents) return (void)::close(client);
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return (void)::close(client);
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // "CONNECT host:port HTTP/1.1"
  const std::string line = head.substr(0, head.find("\r\n"));
  const auto first = line.find(' '), second = line.find(' ', first + 1);
  const bool isConnect = line.rfind("CONNECT ", 0) == 0 && second != std::string::npos;
  const std::string target = isConnect ? line.substr(first + 1, second - first - 1) : "-";
  {
    std::lock_guard lock(mutex_);
    // Recorded before the decision below, so targets() lists refused requests too.
    targets_.push_back(target);
  }
  const auto colon = target.rfind(':');
  // The host is compared as text: "localhost" is refused.
  const bool loopback = isConnect && colon != std::string::npos && target.substr(0, colon) == "127.0.0.1";
  const int upstream = mode_ == Mode::Tunnel && loopback ? connectLoopback(std::atoi(target.c_str() + colon + 1)) : -1;
  // Another mode, another host and a failed connect all end in the same 403.
  if (upstream < 0) {
    const char* refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    sendAll(client, refusal, std::strlen(refusal));
    ::close(client);
    return;
  }
  const char* established = "HTTP/1.1 200 Connection established\r\n\r\n";
  bool open = sendAll(client, established, std::strlen(established));
  // Bytes the client sent after the head already belong to the tunnel.
  const std::size_t bodyAt = head.find("\r\n\r\n") + 4;
  if (open && head.size() > bodyAt) open = sendAll(upstream, head.data() + bodyAt, head.size() - bodyAt);
  while (open) {
    pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // Thirty seconds without a byte in either direction end the tunnel.
    if (::poll(fds, 3, 30000) <= 0 || fds[2].revents) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (!fds[i].revents) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      // What one side sends goes to the other, 1 - i. When either side ends, both are closed.
      open = n > 0 && sendAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(upstream);
  ::close(client);
}
