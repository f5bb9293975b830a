#pragma once
// Our web process extension: a module WebKit loads into every web process
// of our contexts. It tells each web view which frame raises each script
// dialog (see FrameReports). Without it no dialog could be placed, so the
// app does not start a web view without it.
#include <webkit/webkit.h>

#include <string>

#include "platform/Result.h"

namespace platform::gtk {

// The module's path in `dir`.
std::string webProcessExtensionPath(const std::string& dir);
// The module is a regular file in `dir`; else why not, in one line.
Status checkWebProcessExtension(const std::string& dir);
// Makes `context` load the module from `dir`. Called before the context
// starts a process: WebKit's sandbox shows the web process only the paths
// it knows of by then, and silently loads nothing from anywhere else.
void useWebProcessExtension(WebKitWebContext* context, const std::string& dir);

}  // namespace platform::gtk
