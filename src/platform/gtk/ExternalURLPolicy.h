#pragma once
// Which addresses may be handed to the desktop. Only the address as
// parsed is looked at, never substrings of its text.
#include <optional>
#include <string>

#include "platform/URL.h"

namespace platform::gtk {

// Why the address must not leave the app, or nullopt when it may: schemes
// that reach files or run code, user-info, a backslash or a control
// character anywhere, and anything GIO would open as a local file.
std::optional<std::string> refusalReason(const URL& url);

}  // namespace platform::gtk
