#pragma once
// A GtkApplication that runs work of ours just before GTK opens the display
// and just after it. Both run in the instance that goes on to run, inside
// its startup; an instance that hands its start to a running one runs neither.
#include <gtk/gtk.h>

#include <functional>

#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {

struct DisplayHooks {
  // Work that needs no display: it overlaps GTK's start (the store's first answers travel meanwhile).
  std::function<void()> beforeDisplay;
  // Work that needs the display: its scale, the window's first picture.
  std::function<void()> afterDisplay;
};

GObjectPtr<GtkApplication> newApplication(const char* id, GApplicationFlags flags, DisplayHooks hooks);

}  // namespace platform::gtk
