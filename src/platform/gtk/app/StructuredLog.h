#pragma once
// The app's diagnostic lines are the phone's system log: on the desktop
// they go through GLib's structured logging (domain "merova-shop", debug
// level), to the journal when there is one, and to stderr only with
// --verbose or G_MESSAGES_DEBUG naming the domain. Everything else GLib and
// GTK log keeps GLib's default handling (warnings and errors on stderr).
#include <string>

namespace platform::gtk {

inline constexpr const char* kLogDomain = "merova-shop";

// Installs the log writer (once per process); `verbose` may change later.
void useStructuredLog(bool verbose);
// One line of the app's log, at debug level.
void writeStructuredLog(const std::string& line);

}  // namespace platform::gtk
