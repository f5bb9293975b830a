#pragma once
// Input as the X server delivers it (XTest): what a user's keyboard and
// mouse would send, so it takes the same path through GDK and GTK.
#include <gtk/gtk.h>

namespace contract {

// Gives the window the X input focus; false when the display is not X11.
bool focusWindow(GtkWindow* window);
// Presses and releases the key (a GDK key value, which is the X keysym), with Control held when asked.
bool sendKey(guint keyval, bool control = false);
// A primary-button click at (x, y) in the widget's coordinates.
bool clickAt(GtkWidget* widget, double x, double y);

}  // namespace contract
