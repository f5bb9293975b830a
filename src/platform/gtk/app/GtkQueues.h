#pragma once
// The main queue on the GLib default main context, and a background queue
// on a worker thread of our own.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Queue.h"

namespace platform::gtk {

// Tasks are GLib sources on the default context, all at the default
// priority, so they run in the order posted. Safe to post from any thread.
// Destroying the queue drops the tasks that have not run: a later run of
// the same context (the next test) never sees them.
class GLibMainQueue : public MainQueue {
 public:
  GLibMainQueue();
  ~GLibMainQueue() override;
  GLibMainQueue(const GLibMainQueue&) = delete;
  GLibMainQueue& operator=(const GLibMainQueue&) = delete;

  void post(Task task) override;
  TimerId postAfter(Duration delay, Task task) override;
  void cancel(TimerId id) override;
  // True while the calling thread owns the default main context (inside its loop).
  bool isCurrent() const override;

  struct State;

 private:
  TimerId schedule(bool delayed, Duration delay, Task task);
  std::shared_ptr<State> state_;
};

// One worker thread, tasks run one at a time in the order posted. The
// thread starts with the first task. Destroying the queue waits for the
// running task and drops the rest.
class WorkerBackgroundQueue : public BackgroundQueue {
 public:
  WorkerBackgroundQueue() = default;
  ~WorkerBackgroundQueue() override;
  WorkerBackgroundQueue(const WorkerBackgroundQueue&) = delete;
  WorkerBackgroundQueue& operator=(const WorkerBackgroundQueue&) = delete;

  void post(Task task) override;

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace platform::gtk
