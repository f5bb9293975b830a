/*
 * Adds a style sheet to the default display, once for each pair of display and string address.
 */
#include "platform/gtk/ui/StyleSheets.h"

#include <gtk/gtk.h>

#include <set>
#include <utility>

namespace platform::gtk {

void ensureStyleSheet(const char* css) {
  static std::set<std::pair<GdkDisplay*, const char*>> added;
  GdkDisplay* display = gdk_display_get_default();
  // Without a display nothing is recorded, so a later call can still add the sheet.
  if (!display || !added.insert({display, css}).second) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace platform::gtk
