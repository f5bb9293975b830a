/*
 * Sets the accessible role, name, description and states of a GTK widget, and picks a role from a
 * view's traits. It keeps no state of its own: each call acts on the widget it is given. Roles
 * have to be set before the widget joins a window, while the other values have no such check.
 */
#include "platform/gtk/ui/AccessibleWidget.h"

#include "platform/Log.h"
#include "platform/gtk/ui/AlertCard.h"

namespace platform::gtk::accessible {

void setRole(GtkWidget* widget, GtkAccessibleRole role) {
  GtkAccessibleRole now = GTK_ACCESSIBLE_ROLE_NONE;
  g_object_get(widget, "accessible-role", &now, nullptr);
  // Asking again for the present role is no change, so it passes without a log line even on
  // screen.
  if (now == role) return;
  // Rooted, its context may be realized already: GTK would refuse the role with a critical.
  if (gtk_widget_get_root(widget)) {
    log("accessibility: a view changed its role on screen; it keeps the one it had");
    return;
  }
  g_object_set(widget, "accessible-role", role, nullptr);
}

// Text goes through displayable() because GTK expects valid UTF-8. The -1 ends the variadic list.
void setName(GtkWidget* widget, const std::optional<std::string>& name) {
  if (name && !name->empty())
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, displayable(*name).c_str(),
                                   -1);
  else gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL);
}

void setDescription(GtkWidget* widget, const std::optional<std::string>& description) {
  if (description && !description->empty())
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   displayable(*description).c_str(), -1);
  else gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
}

void setHidden(GtkWidget* widget, bool hidden) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, hidden ? TRUE : FALSE, -1);
}

void setBusy(GtkWidget* widget, bool busy) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_BUSY, busy ? TRUE : FALSE, -1);
}

// The order decides when a view has several traits: Modal with Header gives a dialog, Header with
// Image a heading.
GtkAccessibleRole roleFor(ui::AccessibilityTrait traits, GtkAccessibleRole otherwise) {
  using ui::AccessibilityTrait;
  if (has(traits, AccessibilityTrait::Modal)) return GTK_ACCESSIBLE_ROLE_DIALOG;
  if (has(traits, AccessibilityTrait::Header)) return GTK_ACCESSIBLE_ROLE_HEADING;
  if (has(traits, AccessibilityTrait::Image)) return GTK_ACCESSIBLE_ROLE_IMG;
  return otherwise;
}

}  // namespace platform::gtk::accessible
