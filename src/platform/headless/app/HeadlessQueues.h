#pragma once
#include <map>
#include <utility>

#include "platform/Queue.h"
#include "platform/headless/app/VirtualClock.h"

namespace platform::headless {

enum class QueueKind { None, Main, Background };

// Main and background tasks on one virtual timeline, run in order by the
// test. Simpler than the real thing: background tasks run one at a time on
// the test's thread, though they are told they are not on the main queue.
class HeadlessScheduler {
 public:
  explicit HeadlessScheduler(VirtualClock& clock) : clock_(clock) {}

  TimerId schedule(QueueKind queue, Duration delay, Task task);
  void cancel(TimerId id);
  // Runs every task due now, including those they post for now.
  void runUntilIdle();
  // Moves time forward, running each task at its due time.
  void advance(Duration d);
  // Advances to the next due task and runs it; false when nothing is pending.
  bool runNext();
  size_t pending() const { return tasks_.size(); }
  // Drops every pending task (the end of a simulated process).
  void clear() { tasks_.clear(); }
  QueueKind currentQueue() const { return current_; }

 private:
  struct Entry {
    QueueKind queue;
    Task task;
    TimerId id;
  };
  bool runOneDueBy(Duration limit);
  VirtualClock& clock_;
  std::multimap<std::pair<Duration, std::uint64_t>, Entry> tasks_;
  std::uint64_t seq_ = 0;
  QueueKind current_ = QueueKind::Main;  // the test itself acts as main-queue code
};

class HeadlessMainQueue : public MainQueue {
 public:
  explicit HeadlessMainQueue(HeadlessScheduler& s) : s_(s) {}
  void post(Task task) override { s_.schedule(QueueKind::Main, Duration(0), std::move(task)); }
  TimerId postAfter(Duration delay, Task task) override { return s_.schedule(QueueKind::Main, delay, std::move(task)); }
  void cancel(TimerId id) override { s_.cancel(id); }
  bool isCurrent() const override { return s_.currentQueue() == QueueKind::Main; }

 private:
  HeadlessScheduler& s_;
};

class HeadlessBackgroundQueue : public BackgroundQueue {
 public:
  explicit HeadlessBackgroundQueue(HeadlessScheduler& s) : s_(s) {}
  void post(Task task) override { s_.schedule(QueueKind::Background, Duration(0), std::move(task)); }

 private:
  HeadlessScheduler& s_;
};

}  // namespace platform::headless
