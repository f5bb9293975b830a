#pragma once
// A thread running a GLib main context of its own, for work that must not
// wait for the UI thread's loop (the HTTP client's session).
#include <glib.h>

#include <functional>
#include <mutex>
#include <thread>

namespace platform::gtk {

// Started on first use, which must be on the main thread (GioExtensions.h).
class NetworkThread {
 public:
  ~NetworkThread();  // stops the thread: call stop() first to let work end
  GMainContext* context();
  // Runs the task on the thread, later.
  void post(std::function<void()> task);
  // Runs the task on the thread and waits for it.
  void run(const std::function<void()>& task);
  // Runs `last` on the thread, waits there until `drained` holds (2 s at most),
  // runs `cleanup`, ends the loop and joins. Nothing may be posted after.
  void stop(std::function<void()> last, std::function<bool()> drained, std::function<void()> cleanup);

 private:
  void start();
  std::mutex mutex_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace platform::gtk
