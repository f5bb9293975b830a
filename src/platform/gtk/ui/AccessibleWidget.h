#pragma once
// What a view's widget tells the desktop's screen readers (AT-SPI, through
// GTK's accessible roles, properties and states).
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/ui/ViewPeer.h"

namespace platform::gtk::accessible {

// Gives the widget that role while it can still take one. GTK fixes a
// role once its accessible context is realized, which happens in a shown
// window: the views set their traits before they go on screen.
void setRole(GtkWidget* widget, GtkAccessibleRole role);
// The name and the description; none (or empty) takes the property away.
void setName(GtkWidget* widget, const std::optional<std::string>& name);
void setDescription(GtkWidget* widget, const std::optional<std::string>& description);
void setHidden(GtkWidget* widget, bool hidden);
void setBusy(GtkWidget* widget, bool busy);

// The role of a view's own widget for its traits: a dialog, a heading or an
// image, else `otherwise`.
GtkAccessibleRole roleFor(ui::AccessibilityTrait traits, GtkAccessibleRole otherwise);

}  // namespace platform::gtk::accessible
