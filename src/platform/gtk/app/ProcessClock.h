#pragma once
#include "platform/Clock.h"

namespace platform::gtk {

// Real time. sinceStartMs counts from the moment the kernel started the
// process (not from when this object was made), so the trace shows the
// cost of loading libraries and of GTK's start as well.
class ProcessClock : public Clock {
 public:
  ProcessClock();
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  double sinceStartMs() const override;

 private:
  double startBootMs_;
};

}  // namespace platform::gtk
