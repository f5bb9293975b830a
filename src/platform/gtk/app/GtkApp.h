#pragma once
// The process entry of the GTK backend. No GTK header here: the
// application's own targets do not see GTK.
#include <string>
#include <vector>

#include "platform/composition/PlatformOptions.h"
#include "platform/gtk/app/ProcessTuning.h"
#include "platform/ui/ApplicationMain.h"

namespace platform::gtk {

// Prepares the services, runs the GtkApplication until the application
// terminates and returns its exit code. `addresses` are what the process
// was started with (the desktop's scheme handler): they open in the
// instance that runs already, if one does (this one then returns 0), else
// they start this one. A start that cannot go ahead (an
// unusable container, trace file or certificate) prints one line
// "merova-shop: <message>" to stderr and returns 1 before any window.
// `tuning` goes to the platform (GtkPlatform::create).
int applicationMain(const PlatformOptions& options, const ui::ApplicationClasses& classes,
                    const std::vector<std::string>& addresses = {}, ProcessTuning tuning = {});

}  // namespace platform::gtk
