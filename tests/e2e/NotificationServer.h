#pragma once
// A desktop notification server for the tests. By default it owns
// org.freedesktop.Notifications on the session bus (the one GLib's
// GNotification uses when no org.gtk.Notifications is there, as under
// dbus-run-session), records every Notify call and clicks a notification by
// emitting ActionInvoked. As `Gtk` it owns org.gtk.Notifications instead,
// as GNOME Shell does, and records AddNotification with the default action
// and its target, which such a shell activates itself (starting the app
// over D-Bus if need be). Runs its own GLib loop on a thread of its own.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecordedNotification {
  std::uint32_t id = 0;
  std::string appName, summary, body, desktopEntry;
  // The icon's name: Notify's app_icon, or a themed icon's first name.
  std::string icon;
  std::vector<std::string> actions;  // key, label, key, label ...
  // org.gtk.Notifications only: the notification's id and its default action with a string target.
  std::string gtkId, defaultAction, defaultTarget;
};

class NotificationServer {
 public:
  enum class Kind { Freedesktop, Gtk };
  // Owns the name before it returns; ready() says whether it could.
  explicit NotificationServer(Kind kind = Kind::Freedesktop);
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  bool ready() const { return ready_; }
  // Waits until `count` notifications have come (a hang guard of 30 s); all so far.
  std::vector<RecordedNotification> waitForCount(size_t count);
  std::vector<RecordedNotification> received();
  // The user clicks the notification: ActionInvoked(id, action).
  bool invoke(std::uint32_t id, const std::string& action = "default");

 private:
  struct Loop;
  void run();

  Kind kind_;
  Loop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false, settled_ = false;
  std::vector<RecordedNotification> received_;
  std::uint32_t nextId_ = 1;
};
