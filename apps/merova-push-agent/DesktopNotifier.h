#pragma once
// Shows the agent's pushes as the app's own notifications, on whichever
// server the desktop runs: GNOME's org.gtk.Notifications, which keeps the
// app's action and activates the app itself on a click, or
// org.freedesktop.Notifications, whose click comes back to the agent as
// ActionInvoked (then `clicked` gets the push).
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/push/PushNotice.h"

namespace agent {

class DesktopNotifier {
 public:
  // `clicked` runs on the thread that made this (its main loop), with the push's JSON.
  DesktopNotifier(GDBusConnection* bus, std::string applicationId, std::function<void(const std::string&)> clicked);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Any thread, blocking: "" once a server took it, else why not.
  std::string show(const platform::push::PushNotice& notice, const std::string& json);

 private:
  static void signalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                        GVariant* parameters, gpointer data);

  GDBusConnection* bus_;
  std::string applicationId_;
  std::function<void(const std::string&)> clicked_;
  guint subscription_ = 0;
  std::mutex mutex_;
  // The freedesktop server's ids of what is on screen, and their pushes.
  std::map<std::uint32_t, std::string> shown_;
  unsigned counter_ = 0;
};

// The app's icon, as both servers name it.
inline constexpr const char* kAppIcon = "com.merova.shop";

}  // namespace agent
