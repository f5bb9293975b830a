/*
 * Shows a toast as a label in the content slot of its view's widget. The first call that finds a
 * widget creates the label and puts it there; later calls reuse it, changing only its text, width
 * limit and place. The bubble keeps its own reference, so the label outlives its removal from the
 * view.
 */
#include "platform/gtk/ui/ToastBubble.h"

#include "platform/gtk/ui/AlertCard.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/ViewWidget.h"
#include "platform/gtk/ui/WordWrap.h"
#include "platform/Platform.h"

namespace platform::gtk {

ToastBubble::~ToastBubble() {
  if (!label_) return;
  // The label has no parent once the view's widget has been disposed, and then there is no slot to
  // empty.
  GtkWidget* parent = gtk_widget_get_parent(label_.get());
  if (parent && view_widget::isViewWidget(parent)) view_widget::setContent(parent, nullptr);
}

void ToastBubble::show(ui::View& view, const ui::Toast& toast) {
  GtkWidget* host = widgetOf(view);
  if (!host) return;
  if (!label_) {
    ensureOverlayStyles();
    // The role is given at construction because GTK does not let it change once set.
    label_ = GObjectPtr<GtkWidget>::ref(
        GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr)));
    GtkWidget* l = label_.get();
    gtk_widget_add_css_class(l, "merova-toast");
    gtk_label_set_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(l), 28);
    gtk_widget_set_halign(l, GTK_ALIGN_CENTER);
    gtk_widget_set_focusable(l, FALSE);
    // The toast's view takes no pointer input (the window made it so); it takes no keyboard either.
    gtk_widget_set_can_focus(host, FALSE);
    view_widget::setContent(host, l);
  }
  GtkWidget* l = label_.get();
  gtk_label_set_text(GTK_LABEL(l), displayable(toast.text).c_str());
  // A whole word may widen the bubble up to the screen, less its padding and a margin.
  keepWordsWhole(GTK_LABEL(l), {14, false}, device().screenBounds().size.width - 2 * (14 + 16));
  // Both margins are set every time, so a reused label keeps none from its former position.
  gtk_widget_set_margin_top(l, toast.position == ui::ToastPosition::Top ? kEdgeMargin : 0);
  gtk_widget_set_margin_bottom(l, toast.position == ui::ToastPosition::Bottom ? kEdgeMargin : 0);
  gtk_widget_set_valign(l, toast.position == ui::ToastPosition::Top      ? GTK_ALIGN_START
                           : toast.position == ui::ToastPosition::Center ? GTK_ALIGN_CENTER
                                                                          : GTK_ALIGN_END);
  gtk_accessible_update_property(GTK_ACCESSIBLE(l), GTK_ACCESSIBLE_PROPERTY_LABEL, displayable(toast.text).c_str(),
                                 -1);
}

}  // namespace platform::gtk
