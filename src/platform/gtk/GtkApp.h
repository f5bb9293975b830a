#pragma once
// The process entry of the GTK backend. No GTK header here: the
// application's own targets do not see GTK.
#include "platform/PlatformOptions.h"
#include "platform/ui/ApplicationMain.h"

namespace platform::gtk {

// Prepares the services, runs the GtkApplication until the application
// terminates and returns its exit code. A start that cannot go ahead (an
// unusable container, trace file or certificate) prints one line
// "merova-shop: <message>" to stderr and returns 1 before any window.
int applicationMain(const PlatformOptions& options, const ui::ApplicationClasses& classes);

}  // namespace platform::gtk
