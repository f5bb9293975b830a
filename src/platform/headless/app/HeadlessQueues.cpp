/*
 * Runs the tasks of both queues on the caller's thread by due time, moving the virtual clock
 * forward as they come due.
 */
#include "platform/headless/app/HeadlessQueues.h"

namespace platform::headless {

TimerId HeadlessScheduler::schedule(QueueKind queue, Duration delay, Task task) {
  const TimerId id = ++seq_;
  if (delay < Duration(0)) delay = Duration(0);
  // The id breaks ties, so tasks due at the same moment run in the order they were scheduled.
  tasks_.emplace(std::make_pair(clock_.elapsed() + delay, id), Entry{queue, std::move(task), id});
  return id;
}

void HeadlessScheduler::cancel(TimerId id) {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
    if (it->second.id == id) {
      tasks_.erase(it);
      return;
    }
}

bool HeadlessScheduler::runOneDueBy(Duration limit) {
  if (tasks_.empty() || tasks_.begin()->first.first > limit) return false;
  // Taken out before it runs, so the task may schedule, cancel or clear others.
  auto node = tasks_.extract(tasks_.begin());
  if (node.key().first > clock_.elapsed()) clock_.setElapsed(node.key().first);
  const QueueKind outer = current_;
  current_ = node.mapped().queue;
  node.mapped().task();
  current_ = outer;
  return true;
}

void HeadlessScheduler::runUntilIdle() {
  while (runOneDueBy(clock_.elapsed())) {
  }
}

void HeadlessScheduler::advance(Duration d) {
  const Duration target = clock_.elapsed() + d;
  while (runOneDueBy(target)) {
  }
  // With one task due at 4, advance(10) from 0 runs it at 4 and ends at 10.
  clock_.setElapsed(target);
}

bool HeadlessScheduler::runNext() {
  if (tasks_.empty()) return false;
  return runOneDueBy(tasks_.begin()->first.first);
}

}  // namespace platform::headless
