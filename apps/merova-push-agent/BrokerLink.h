#pragma once
// The agent's connection to the broker, on a thread of its own: the same
// client id, credential, persistent session and subscription as the app's
// push port, spoken with the packets and the TLS socket the port uses. It
// connects only while it is held, and a let-go closes the connection with a
// DISCONNECT, so the session stays at the broker for the app. Idle, the
// thread sleeps until the keep-alive is due: one wake-up a minute.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/gtk/push/MqttPackets.h"

namespace agent {

struct BrokerEndpoint {
  std::string host;
  int port = 8883;
  std::string caFile;  // empty: the system's authorities
  std::string clientId, secret;
};

class BrokerLink {
 public:
  // Network thread: a message of the subscription, acknowledged once this returns.
  using Received = std::function<void(const platform::gtk::mqtt::Publish& message)>;
  // Network thread: "connected", "released" (no connection, none wanted),
  // "failed" or "refused" (the broker refused the credential), with the
  // failure's words and the next attempt's wait in seconds.
  using Changed = std::function<void(const std::string& state, const std::string& why, int retrySeconds)>;

  BrokerLink(BrokerEndpoint endpoint, Received received, Changed changed);
  ~BrokerLink();
  BrokerLink(const BrokerLink&) = delete;
  BrokerLink& operator=(const BrokerLink&) = delete;

  // Any thread: connect (and stay connected), or let go. Every call is
  // answered with a change: connected or failed, or released.
  void hold(bool wanted);

 private:
  void run();
  // One connection; whether the broker had accepted it.
  bool attempt(std::string& why);
  void wake();
  // Waits at most `length`; false when woken (a change of mind or the end).
  bool sleep(std::chrono::milliseconds length);

  BrokerEndpoint endpoint_;
  Received received_;
  Changed changed_;
  int wake_ = -1;
  std::atomic<bool> wanted_{false}, stopping_{false};
  bool refused_ = false;  // network thread: the last CONNACK refused the credential
  std::thread thread_;
};

}  // namespace agent
