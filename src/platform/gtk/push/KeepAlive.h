#pragma once
// A subscriber's side of the MQTT keep-alive: a PINGREQ once the period has
// passed since the last packet sent, and the connection given up when its
// answer has not come within another period. Shared by the app's push port
// and the push agent, so both keep the broker's view of the client the same.
#include <chrono>
#include <optional>

namespace platform::gtk::mqtt {

class KeepAlive {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Due { Nothing, Ping, GiveUp };

  explicit KeepAlive(std::chrono::seconds period, Clock::time_point start = Clock::now())
      : period_(period), lastSent_(start) {}
  // A packet went to the broker.
  void sent(Clock::time_point at = Clock::now()) { lastSent_ = at; }
  // The PINGREQ went (just sent) / the PINGRESP came.
  void pinged() { pingSent_ = lastSent_; }
  void answered() { pingSent_.reset(); }

  Due due(Clock::time_point now) const {
    if (pingSent_) return now - *pingSent_ >= period_ ? Due::GiveUp : Due::Nothing;
    return now - lastSent_ >= period_ ? Due::Ping : Due::Nothing;
  }
  // When due() next changes.
  Clock::time_point next() const { return (pingSent_ ? *pingSent_ : lastSent_) + period_; }

 private:
  std::chrono::seconds period_;
  Clock::time_point lastSent_;
  std::optional<Clock::time_point> pingSent_;
};

}  // namespace platform::gtk::mqtt
