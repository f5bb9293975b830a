#pragma once
#include "platform/Clock.h"

namespace platform::headless {

// Time that moves only when a test advances it.
class VirtualClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return epoch_ + elapsed_; }
  double sinceStartMs() const override { return static_cast<double>(elapsed_.count()); }
  Duration elapsed() const { return elapsed_; }
  void setElapsed(Duration d) { elapsed_ = d; }
  void setEpoch(std::chrono::system_clock::time_point epoch) { epoch_ = epoch; }

 private:
  // A fixed start date keeps runs repeatable: 2026-01-01T00:00:00Z.
  std::chrono::system_clock::time_point epoch_{std::chrono::seconds(1767225600)};
  Duration elapsed_{0};
};

}  // namespace platform::headless
