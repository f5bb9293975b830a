#pragma once
// The widget behind every view: it places its subviews at their frames
// (later ones on top), draws the background, the rounded corners and the
// border, and may hold one content widget (a picture, a web view) that
// fills it below the subviews. A subview wholly hidden by an opaque one
// above it is not drawn.
#include <gtk/gtk.h>

#include "platform/Geometry.h"

G_BEGIN_DECLS
#define MEROVA_TYPE_VIEW_WIDGET (merova_view_widget_get_type())
G_DECLARE_FINAL_TYPE(MerovaViewWidget, merova_view_widget, MEROVA, VIEW_WIDGET, GtkWidget)
G_END_DECLS

namespace platform::gtk::view_widget {

enum class Style { Plain, Bar };

// A new widget with a floating reference.
GtkWidget* create(Style style = Style::Plain);
bool isViewWidget(GtkWidget* widget);

void setFrame(GtkWidget* view, const Rect& frame);
Rect frame(GtkWidget* view);
void setBackground(GtkWidget* view, const Color& color);
void setCornerRadius(GtkWidget* view, double radius);
void setBorder(GtkWidget* view, double width, const Color& color);

// The view's opacity. A view that shows only an opaque picture fades by
// painting it with the alpha, without a group; any other uses GTK's opacity.
void setAlpha(GtkWidget* view, double alpha);

// The content fills the view; it stays below every subview.
void setContent(GtkWidget* view, GtkWidget* content);
GtkWidget* content(GtkWidget* view);
// A widget above every subview, filling the view (it places itself by its
// alignment and margins): the window's status-bar spinner.
void setOverlay(GtkWidget* view, GtkWidget* overlay);
// Whether the content paints all of the view without transparency: then,
// shown whole, the view hides what lies beneath it.
void setContentOpaque(GtkWidget* view, bool opaque);

// Places `child` at the subview position `index` (0 = lowest), moving it
// from wherever it was.
void insertSubview(GtkWidget* view, GtkWidget* child, size_t index);
void removeSubview(GtkWidget* view, GtkWidget* child);

}  // namespace platform::gtk::view_widget
