#pragma once
#include <chrono>

namespace platform {

using Duration = std::chrono::milliseconds;

// Time as the application sees it; the headless backend's is virtual.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time, for dates the application compares.
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Milliseconds since the start of the run, for the trace and timers.
  virtual double sinceStartMs() const = 0;
};

}  // namespace platform
