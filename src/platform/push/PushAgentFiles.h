#pragma once
// What the app and its container's push agent share besides the broker:
// the names they meet under on the session bus, the agent's autostart entry,
// and the agent's read-only view of the container's push state.
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace platform::push {

// Owned by the app's push port while it may hold the broker connection.
std::string pushClientBusName(const std::string& applicationId);
// Owned by the container's push agent: one agent per container.
std::string pushAgentBusName(const std::string& applicationId);
inline constexpr const char* kPushAgentObjectPath = "/com/merova/shop/PushAgent";
inline constexpr const char* kPushAgentInterface = "com.merova.shop.PushAgent";
// The app's own D-Bus object, where org.freedesktop.Application is.
std::string applicationObjectPath(const std::string& applicationId);

// A command as the Exec key of a desktop entry writes it: each argument
// quoted where it must be, with the escapes both the key and its string
// value ask for.
std::string desktopExecLine(const std::vector<std::string>& command);
// The autostart entry that starts the agent with `command` at login: the
// bundle's template (push-agent-autostart.desktop) with its Exec line for it.
std::string pushAgentAutostartEntry(const std::string& templateText, const std::vector<std::string>& command);
// The D-Bus service file that lets the session bus start the agent of this
// container, in $XDG_DATA_HOME/dbus-1/services: the bus reads its Exec's
// backslash escapes, then its words as a shell would, so each argument is
// quoted as one word for both.
std::string pushAgentServiceFile(const std::string& applicationId, const std::vector<std::string>& command);
// Its file name, and the autostart entry's in $XDG_CONFIG_HOME/autostart.
std::string pushAgentAutostartFileName(const std::string& applicationId);
std::string pushAgentServiceFileName(const std::string& applicationId);

// The installation's push id as the agent reads it: the push token file of
// the container, never made or repaired here (that is the app's). An error
// when the file is missing, unreadable or not a token.
Result<std::string> readPushId(const std::string& libraryDirectory);
// The push id in the token file's text: 64 lower-case hex digits on its first line.
Result<std::string> pushIdFromText(const std::string& text, const std::string& path);

}  // namespace platform::push
