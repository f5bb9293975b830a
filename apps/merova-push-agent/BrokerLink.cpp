/*
 * Keeps one MQTT connection to the push broker while it is wanted. The thread parks in run() until
 * hold(true), then lets attempt() take a connection from TLS to its end, and run() turns the
 * outcome into a reported change and a growing wait. Other threads touch just the two atomics and
 * the eventfd `wake_`, which ends a sleep() or a socket wait so that the flags are looked at
 * again. Messages and changes go out through callbacks on this thread, so a slow callback also
 * holds up the pings.
 */
#include "BrokerLink.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "platform/gtk/push/KeepAlive.h"
#include "platform/gtk/push/TlsSocket.h"

namespace agent {
namespace {

namespace mqtt = platform::gtk::mqtt;
using platform::gtk::TlsSocket;
using platform::gtk::TlsTrust;

// The app's push port uses the same: the broker sees one client either way.
constexpr std::uint16_t kKeepAliveSeconds = 60;
constexpr std::size_t kMaxPacketBytes = 64 * 1024;
constexpr std::uint16_t kSubscriptionId = 1;
constexpr auto kConnectBound = std::chrono::seconds(10);
constexpr int kFirstRetrySeconds = 1, kLastRetrySeconds = 60;
// An accepted connection that ends sooner than this does not reset the backoff; otherwise a broker
// that accepts and drops at once would be tried every second.
constexpr auto kStableConnection = std::chrono::seconds(30);

}  // namespace

BrokerLink::BrokerLink(BrokerEndpoint endpoint, Received received, Changed changed)
    : endpoint_(std::move(endpoint)), received_(std::move(received)), changed_(std::move(changed)) {
  // Made before the thread, which reads it at once; non-blocking, so that draining an empty
  // counter in run() returns instead of hanging.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

BrokerLink::~BrokerLink() {
  // The flag goes first so the woken thread sees it; the descriptor closes last because the thread
  // polls it until join() returns. The owner must not destroy the link from one of its callbacks:
  // the thread would join itself.
  stopping_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  if (wake_ >= 0) ::close(wake_);
}

void BrokerLink::hold(bool wanted) {
  wanted_ = wanted;
  wake();
}

void BrokerLink::wake() {
  const std::uint64_t one = 1;
  if (::write(wake_, &one, sizeof one) < 0) {
    // A full counter wakes the thread all the same.
  }
}

bool BrokerLink::sleep(std::chrono::milliseconds length) {
  pollfd p{wake_, POLLIN, 0};
  const int n = ::poll(&p, 1, length.count() < 0 ? -1 : static_cast<int>(length.count()));
  if (n <= 0) return true;
  std::uint64_t count = 0;
  if (::read(wake_, &count, sizeof count) < 0) {
    // Read by another wait already.
  }
  return false;
}

void BrokerLink::run() {
  pthread_setname_np(pthread_self(), "merova-broker");
  int retry = kFirstRetrySeconds;
  while (!stopping_) {
    // A wake from before this look at `wanted_` is answered by it.
    std::uint64_t count = 0;
    // Draining has to come before the look at `wanted_`: the other way round, a hold() falling
    // between the two would have its wake swallowed and the thread could sleep on with the old
    // answer.
    if (::read(wake_, &count, sizeof count) < 0) {
      // Nothing was waiting.
    }
    if (!wanted_) {
      // Reported on each pass that finds nothing wanted, so a repeated hold(false) is answered
      // too, even with no connection to close.
      changed_("released", "", 0);
      retry = kFirstRetrySeconds;
      (void)sleep(std::chrono::milliseconds(-1));
      continue;
    }
    std::string why;
    const auto started = std::chrono::steady_clock::now();
    const bool accepted = attempt(why);
    if (stopping_) break;
    if (!wanted_) continue;  // let go: reported above
    if (accepted && std::chrono::steady_clock::now() - started >= kStableConnection) retry = kFirstRetrySeconds;
    changed_(std::exchange(refused_, false) ? "refused" : "failed", why, retry);
    const int waited = retry;
    // The wait announced is the one before doubling: 1, 2, 4, 8, 16, 32, then 60, since 64 is
    // capped.
    retry = std::min(retry * 2, kLastRetrySeconds);
    // A change of mind (let go, or held again) ends the wait early.
    (void)sleep(std::chrono::seconds(waited));
  }
  // The end: nothing holds the connection any more.
}

bool BrokerLink::attempt(std::string& why) {
  using Clock = TlsSocket::Clock;
  TlsTrust trust;
  if (std::string unread = trust.load(endpoint_.caFile); !unread.empty()) {
    why = unread;
    return false;
  }
  // One deadline covers the TLS opening and the wait for CONNACK: an opening of 7 s leaves 3 s for
  // the answer.
  const auto deadline = Clock::now() + kConnectBound;
  TlsSocket socket(wake_);
  bool timedOut = false;
  if (std::string failed = socket.open(endpoint_.host, endpoint_.port, trust, deadline, timedOut); !failed.empty()) {
    why = timedOut ? "no answer within 10 s" : failed;
    return false;
  }
  mqtt::KeepAlive keepAlive{std::chrono::seconds(kKeepAliveSeconds)};
  auto send = [&](const std::string& bytes) {
    std::string failed = socket.send(bytes, Clock::now() + kConnectBound);
    if (failed.empty()) keepAlive.sent();
    return failed;
  };
  if (std::string failed = send(mqtt::connectPacket(endpoint_.clientId, false, kKeepAliveSeconds, endpoint_.clientId,
                                                    endpoint_.secret));
      !failed.empty()) {
    why = failed;
    return false;
  }
  mqtt::PacketReader reader(kMaxPacketBytes);
  bool accepted = false, open = true;
  std::string ended;
  while (!stopping_ && wanted_) {
    for (;;) {
      auto next = reader.next();
      if (!next.error.empty()) {
        why = "the broker sent " + next.error;
        return accepted;
      }
      if (!next.packet) break;
      const mqtt::Packet& packet = *next.packet;
      if (const auto* ack = std::get_if<mqtt::ConnAck>(&packet)) {
        if (accepted) {
          why = "the broker sent a second CONNACK";
          return true;
        }
        if (ack->returnCode != 0) {
          // Codes 4 and 5 make run() report "refused"; another one, say 3, gives "failed" and
          // keeps the credential out of it.
          refused_ = ack->returnCode == 4 || ack->returnCode == 5;
          why = refused_
                    ? "the broker refused this device's credential (code " + std::to_string(ack->returnCode) +
                          "); the app registers it again at its next start"
                    : "the broker refused the connection (code " + std::to_string(ack->returnCode) + ")";
          return false;
        }
        accepted = true;
        if (std::string failed =
                send(mqtt::subscribePacket(kSubscriptionId, "merova/push/" + endpoint_.clientId, 1));
            !failed.empty()) {
          why = failed;
          return true;
        }
        continue;
      }
      if (!accepted) {
        why = "the broker sent a packet before its CONNACK";
        return false;
      }
      if (const auto* sub = std::get_if<mqtt::SubAck>(&packet)) {
        if (sub->returnCodes.empty() || sub->returnCodes[0] > 2) {
          why = "the broker refused the subscription";
          return true;
        }
        // Connected means subscribed, not merely accepted. The persistent session lets queued
        // messages come before this SUBACK, so the Publish branch asks for `accepted` alone.
        changed_("connected", "", 0);
      } else if (const auto* message = std::get_if<mqtt::Publish>(&packet)) {
        if (message->qos > 1) {
          why = "the broker sent a message above QoS 1";
          return true;
        }
        // Acknowledged only once it is shown and kept as handled: a kill
        // before that brings it back, and the kept ids keep it from
        // showing twice.
        received_(*message);
        if (message->qos == 1)
          if (std::string failed = send(mqtt::pubackPacket(message->packetId)); !failed.empty()) {
            why = failed;
            return true;
          }
      } else if (const auto* skipped = std::get_if<mqtt::SkippedPublish>(&packet)) {
        // Nothing is shown, but without the acknowledgement the session would have the broker send
        // it again at the next connection.
        if (skipped->qos == 1)
          if (std::string failed = send(mqtt::pubackPacket(skipped->packetId)); !failed.empty()) {
            why = failed;
            return true;
          }
      } else if (std::holds_alternative<mqtt::PingResp>(packet)) {
        keepAlive.answered();
      }
    }
    // Looked at after the packets are used up, so what came in with the closing bytes is still
    // handled.
    if (!open) {
      why = accepted ? ended : "the connection ended before the broker answered";
      return accepted;
    }
    const auto now = Clock::now();
    if (!accepted && now >= deadline) {
      why = "no answer within 10 s";
      return false;
    }
    if (accepted && keepAlive.due(now) == mqtt::KeepAlive::Due::GiveUp) {
      why = "the broker stopped answering";
      return true;
    }
    if (accepted && keepAlive.due(now) == mqtt::KeepAlive::Due::Ping) {
      if (std::string failed = send(mqtt::pingreqPacket()); !failed.empty()) {
        why = failed;
        return true;
      }
      keepAlive.pinged();
    }
    const auto wakeUp = accepted ? keepAlive.next() : deadline;
    const TlsSocket::Wait waited = socket.waitReadable(wakeUp);
    if (waited == TlsSocket::Wait::Woken) {
      // Unread, the counter would keep the descriptor readable and this loop spinning; the `while`
      // condition then judges the wake.
      std::uint64_t count = 0;
      if (::read(wake_, &count, sizeof count) < 0) {
        // Taken by another wait.
      }
      continue;
    }
    if (waited == TlsSocket::Wait::Failed) {
      why = "cannot wait for the broker";
      return accepted;
    }
    if (waited == TlsSocket::Wait::TimedOut) continue;
    std::string bytes;
    open = socket.receive(bytes, ended);
    reader.feed(bytes);
  }
  // Let go: a clean goodbye keeps the session for the app.
  if (accepted) (void)socket.send(mqtt::disconnectPacket(), Clock::now() + std::chrono::seconds(1));
  why = "let go";
  return accepted;
}

}  // namespace agent
