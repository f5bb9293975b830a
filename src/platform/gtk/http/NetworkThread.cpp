/*
 * Runs a GLib loop on its own thread and feeds it closures from other threads. The first request
 * for the context starts the thread, and posting goes through that same request. The mutex guards
 * start and teardown; the work itself is ordered by the loop, not by a lock.
 */
#include "platform/gtk/http/NetworkThread.h"

#include <pthread.h>

#include <future>

#include "platform/gtk/http/GioExtensions.h"

namespace platform::gtk {

NetworkThread::~NetworkThread() { stop(nullptr, [] { return true; }, nullptr); }

GMainContext* NetworkThread::context() {
  std::lock_guard lock(mutex_);
  if (!context_) start();
  return context_;
}

void NetworkThread::start() {
  loadGioExtensions();
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // The thread gets copies of the pointers, so it never reads the members that the mutex guards.
  // Pushing the context as thread default makes async calls started by tasks answer on this loop.
  thread_ = std::thread([context = context_, loop = loop_] {
    pthread_setname_np(pthread_self(), "merova-http");
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
}

void NetworkThread::post(std::function<void()> task) {
  GSource* source = g_idle_source_new();
  // Idle sources normally rank below I/O; at default priority a task is not starved by busy
  // transfers, and tasks run in the order posted.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context());
  g_source_unref(source);
}

void NetworkThread::run(const std::function<void()>& task) {
  GMainContext* own = context();
  // On the loop's own thread the task runs inline: posting and waiting would block the loop that
  // has to run it.
  if (g_main_context_is_owner(own)) return task();
  std::promise<void> ran;
  post([&] {
    task();
    ran.set_value();
  });
  ran.get_future().wait();
}

// Call it from another thread, since it joins. It does nothing if the thread never started or was
// already joined. The lock is released before posting because post takes it again through
// context().
void NetworkThread::stop(std::function<void()> last, std::function<bool()> drained, std::function<void()> cleanup) {
  {
    std::lock_guard lock(mutex_);
    if (!context_ || !thread_.joinable()) return;
  }
  struct Drain {
    std::function<bool()> drained;
    std::function<void()> cleanup;
    GMainLoop* loop;
    int ticks = 0;
  };
  post([this, last = std::move(last), drain = new Drain{std::move(drained), std::move(cleanup), loop_}] {
    if (last) last();
    // Cancelled work comes back within a few iterations; a shutdown never waits long for it.
    GSource* poll = g_timeout_source_new(1);
    g_source_set_callback(
        poll,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Drain*>(data);
          // Checked about once a millisecond. After 2000 failed checks the cleanup runs even
          // though the work has not drained.
          if (!d->drained() && ++d->ticks < 2000) return G_SOURCE_CONTINUE;
          if (d->cleanup) d->cleanup();
          g_main_loop_quit(d->loop);
          return G_SOURCE_REMOVE;
        },
        drain, [](gpointer data) { delete static_cast<Drain*>(data); });
    g_source_attach(poll, g_main_context_get_thread_default());
    g_source_unref(poll);
  });
  thread_.join();
  std::lock_guard lock(mutex_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  loop_ = nullptr;
  context_ = nullptr;
}

}  // namespace platform::gtk
