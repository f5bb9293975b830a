#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/Result.h"

namespace platform::gtk {

// Renders what the widget showed in the last frame painted, web content
// included, with the window's own renderer, and writes it as a PNG. GTK
// keeps a widget's drawing only until it changes: between a change and
// the next frame there is nothing to render. The file is written atomically.
Status writeScreenshot(GtkWidget* widget, const std::string& path);

// Asks for a frame and writes the picture right after it is painted (or
// gives up after two seconds without one). `done` runs on the main loop.
void writeScreenshotAfterNextFrame(GtkWidget* widget, const std::string& path, std::function<void(Status)> done);

}  // namespace platform::gtk
