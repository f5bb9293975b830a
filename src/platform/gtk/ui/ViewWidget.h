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

// A modal view blocks the window beneath it while it is mapped: the views
// drawn below it take no pointer input and no focus, the keyboard moves
// into it, and it goes back where it was when the view goes.
void setModal(GtkWidget* view, bool modal);
bool isModal(GtkWidget* view);

// The widget inside the view that the keyboard goes to first when the view
// is presented (an alert's default button); null: the first in tab order.
void setFirstFocus(GtkWidget* view, GtkWidget* widget);
GtkWidget* firstFocus(GtkWidget* view);

// Whether the view draws the keyboard's focus ring around itself while its
// content (a button) has the visible focus.
void setFocusRing(GtkWidget* view, bool ring);
// The ring: this wide, this far outside the view, in #2f6fde. Its contrast
// (WCAG relative luminance 0.175): 4.72:1 on the white cards, 4.22:1 on the
// alert's #f2f2f2, 4.26:1 on the settings page's #f5f3f0 and 3.59:1 on its
// navy #1d1a2f header; every pair is above the 3:1 a focus ring needs.
inline constexpr double kFocusRingWidth = 3, kFocusRingOffset = 2;
inline constexpr Color kFocusRingColor{0x2f / 255.0, 0x6f / 255.0, 0xde / 255.0, 1};

// Places `child` at the subview position `index` (0 = lowest), moving it
// from wherever it was.
void insertSubview(GtkWidget* view, GtkWidget* child, size_t index);
void removeSubview(GtkWidget* view, GtkWidget* child);

}  // namespace platform::gtk::view_widget
