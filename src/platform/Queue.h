#pragma once
#include <cstdint>
#include <functional>

#include "platform/Clock.h"

namespace platform {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

// The main queue: all application state and views are touched only here.
class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Runs the task on the main queue after everything already posted.
  virtual void post(Task task) = 0;
  // Runs the task on the main queue once the delay has passed.
  virtual TimerId postAfter(Duration delay, Task task) = 0;
  // Cancels a delayed task that has not run yet; no effect otherwise.
  virtual void cancel(TimerId id) = 0;
  // True while the calling code runs on the main queue.
  virtual bool isCurrent() const = 0;
};

// A queue for work that must not block the main queue. Its tasks hand
// their results back with MainQueue::post before touching state.
class BackgroundQueue {
 public:
  virtual ~BackgroundQueue() = default;
  virtual void post(Task task) = 0;
};

}  // namespace platform
