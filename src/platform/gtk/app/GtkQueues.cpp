/*
 * Runs tasks on GLib's default main context and on a worker thread. The main queue keeps a table
 * of waiting tasks in a State shared with every GLib source, and whoever erases an id from it
 * first, runEntry, cancel or the destructor, decides whether that task runs. The background queue
 * has one mutex over its deque and stop flag, with a condition variable to wake the worker. Both
 * run and free tasks outside their locks, so a task may post again.
 */
#include "platform/gtk/app/GtkQueues.h"

#include <glib.h>

#include <map>
#include <vector>

namespace platform::gtk {

struct GLibMainQueue::State {
  std::mutex mutex;
  std::map<TimerId, guint> sources;  // tasks not yet run → their GLib source
  TimerId next = 0;
};

namespace {

// Holds its own reference to the state, so runEntry can still lock the mutex if the queue object
// is gone.
struct Entry {
  std::shared_ptr<GLibMainQueue::State> state;
  TimerId id;
  Task task;
};

gboolean runEntry(gpointer data) {
  auto* entry = static_cast<Entry*>(data);
  {
    std::lock_guard lock(entry->state->mutex);
    // Gone from the table: cancelled, or the queue was destroyed.
    if (entry->state->sources.erase(entry->id) == 0) return G_SOURCE_REMOVE;
  }
  // The id has left the table by now, so a task that cancels its own id changes nothing.
  if (entry->task) entry->task();
  return G_SOURCE_REMOVE;
}

void freeEntry(gpointer data) { delete static_cast<Entry*>(data); }

}  // namespace

GLibMainQueue::GLibMainQueue() : state_(std::make_shared<State>()) {}

GLibMainQueue::~GLibMainQueue() {
  std::vector<guint> pending;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, source] : state_->sources) pending.push_back(source);
    state_->sources.clear();
  }
  // Outside the lock: freeing a task may run destructors that post again.
  for (guint source : pending) g_source_remove(source);
}

TimerId GLibMainQueue::schedule(bool delayed, Duration delay, Task task) {
  // The lock is held across the add so that a task run at once on the main
  // thread finds its own entry in the table.
  std::lock_guard lock(state_->mutex);
  const TimerId id = ++state_->next;
  auto* entry = new Entry{state_, id, std::move(task)};
  guint source = 0;
  if (delayed) {
    // A delay below zero counts as none: -5 becomes 0 instead of wrapping to a huge unsigned wait.
    const auto ms = delay.count() < 0 ? 0u : static_cast<guint>(delay.count());
    source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, runEntry, entry, freeEntry);
  } else {
    source = g_idle_add_full(G_PRIORITY_DEFAULT, runEntry, entry, freeEntry);
  }
  state_->sources.emplace(id, source);
  return id;
}

void GLibMainQueue::post(Task task) { schedule(false, Duration(0), std::move(task)); }

TimerId GLibMainQueue::postAfter(Duration delay, Task task) { return schedule(true, delay, std::move(task)); }

void GLibMainQueue::cancel(TimerId id) {
  guint source = 0;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->sources.find(id);
    if (it == state_->sources.end()) return;
    source = it->second;
    state_->sources.erase(it);
  }
  g_source_remove(source);
}

bool GLibMainQueue::isCurrent() const { return g_main_context_is_owner(g_main_context_default()); }

WorkerBackgroundQueue::~WorkerBackgroundQueue() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The swapped-out tasks are destroyed when this function returns, after the join and outside
    // the lock.
    dropped.swap(tasks_);
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void WorkerBackgroundQueue::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void WorkerBackgroundQueue::run() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Checked before taking a task, so those still queued at shutdown are not started.
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (task) task();
  }
}

}  // namespace platform::gtk
