/*
 * Carries changes of a ui view over to the GTK widget that shows it. BoxPeer holds the box widget
 * and turns each notification into a call on it, for plain views and web engines alike;
 * ImageViewPeer adds a picture as the box's content. Child views are attached by looking up their
 * own peer's widget, so parent and child peers share the widget tree but neither owns the other.
 * Because either may go first, the destructor unhooks the box both from its parent and from its
 * remaining subviews.
 */
#include "platform/gtk/ui/GtkViewPeers.h"

#include <algorithm>
#include <cstdint>

#include "platform/gtk/ui/AccessibleWidget.h"
#include "platform/gtk/ui/ImageWidget.h"
#include "platform/web/WebEngine.h"

namespace platform::gtk {

// Null when the view has no peer yet or its peer is not a GTK one; callers then skip the view.
GtkWidget* widgetOf(const ui::View& view) {
  auto* peer = dynamic_cast<WidgetPeer*>(view.peer());
  return peer ? peer->widget() : nullptr;
}

// The opacity helper is given the box, so box_ must stay declared before opacity_.
template <typename Base>
BoxPeer<Base>::BoxPeer(view_widget::Style style)
    : box_(GObjectPtr<GtkWidget>::ref(view_widget::create(style))), opacity_(box_.get()) {}

template <typename Base>
BoxPeer<Base>::~BoxPeer() {
  GtkWidget* box = box_.get();
  // Each kind of parent keeps its own record of the child, so the box is released through the
  // parent's own call; a bare unparent is the fallback.
  if (GtkWidget* parent = gtk_widget_get_parent(box)) {
    if (view_widget::isViewWidget(parent)) view_widget::removeSubview(parent, box);
    else if (GTK_IS_WINDOW(parent)) gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    else gtk_widget_unparent(box);
  }
  // Subviews that outlive us (held elsewhere) let go of this widget now.
  for (GtkWidget* child = gtk_widget_get_first_child(box); child;) {
    // Read before the removal, which would cut the child off from its siblings.
    GtkWidget* next = gtk_widget_get_next_sibling(child);
    // The content widget was put in by setContent() and is not a subview, so it is left in place.
    if (child != view_widget::content(box)) view_widget::removeSubview(box, child);
    child = next;
  }
}

template <typename Base>
void BoxPeer<Base>::frameChanged(const Rect& frame) {
  view_widget::setFrame(box_.get(), frame);
}

template <typename Base>
void BoxPeer<Base>::alphaChanged(double alpha, const std::optional<ui::AnimationSpec>& animation) {
  opacity_.setAlpha(alpha, animation);
}

template <typename Base>
void BoxPeer<Base>::hiddenChanged(bool hidden) {
  gtk_widget_set_visible(box_.get(), !hidden);
}

template <typename Base>
void BoxPeer<Base>::backgroundChanged(const Color& color) {
  view_widget::setBackground(box_.get(), color);
}

template <typename Base>
void BoxPeer<Base>::cornerRadiusChanged(double radius) {
  view_widget::setCornerRadius(box_.get(), radius);
}

template <typename Base>
void BoxPeer<Base>::borderChanged(double width, const Color& color) {
  view_widget::setBorder(box_.get(), width, color);
}

template <typename Base>
void BoxPeer<Base>::transitionAdded(const ui::Transition& transition) {
  // Every transition type shows as a fade of the new content: the desktop has no layer snapshots to push.
  opacity_.fadeIn(transition);
}

template <typename Base>
void BoxPeer<Base>::subviewInserted(ui::View& child, size_t index) {
  if (GtkWidget* w = widgetOf(child)) view_widget::insertSubview(box_.get(), w, index);
}

template <typename Base>
void BoxPeer<Base>::subviewRemoved(ui::View& child) {
  if (GtkWidget* w = widgetOf(child)) view_widget::removeSubview(box_.get(), w);
}

template <typename Base>
void BoxPeer<Base>::userInteractionChanged(bool enabled) {
  // A widget that cannot be a target passes clicks to the widgets beneath it.
  gtk_widget_set_can_target(box_.get(), enabled);
}

template <typename Base>
void BoxPeer<Base>::accessibilityChanged(const ui::Accessibility& a) {
  GtkWidget* box = box_.get();
  const bool modal = has(a.traits, ui::AccessibilityTrait::Modal);
  accessible::setRole(box, accessible::roleFor(a.traits, GTK_ACCESSIBLE_ROLE_GROUP));
  accessible::setName(box, a.label);
  accessible::setDescription(box, a.hint);
  accessible::setHidden(box, a.hidden);
  accessible::setBusy(box, has(a.traits, ui::AccessibilityTrait::Busy));
  // Sent for false as well, so that a view that stops being modal is no longer announced as such.
  gtk_accessible_update_property(GTK_ACCESSIBLE(box), GTK_ACCESSIBLE_PROPERTY_MODAL, modal ? TRUE : FALSE, -1);
  view_widget::setModal(box, modal);
}

// The member templates are defined in this source file, so each base used elsewhere needs its
// instantiation here or linking fails.
template class BoxPeer<ui::ViewPeer>;
template class BoxPeer<web::WebEngine>;

ImageViewPeer::ImageViewPeer() : image_(image_widget::create()) {
  view_widget::setContent(box_.get(), image_);
  // The view's own widget carries the name; the picture inside says nothing of its own.
  accessible::setHidden(image_, true);
  // Applies the no-label case at once, so a picture nobody has described starts out hidden from
  // screen readers.
  accessibilityChanged({});
}

void ImageViewPeer::accessibilityChanged(const ui::Accessibility& a) {
  ui::Accessibility shown = a;
  // A picture is read only if it has a name: the label "Logo" shows it, while a missing or empty
  // label hides it even when a.hidden is false.
  shown.hidden = a.hidden || !a.label || a.label->empty();
  shown.traits = shown.traits | ui::AccessibilityTrait::Image;
  BoxPeer::accessibilityChanged(shown);
}

void ImageViewPeer::imageChanged(const std::optional<Image>& image) {
  image_widget::setImage(image_, image);
  // Has to follow setImage(), since the answer is read from the image the widget now holds.
  view_widget::setContentOpaque(box_.get(), image_widget::isOpaque(image_));
}

cairo_surface_t* ImageViewPeer::surface() const { return image_widget::surface(image_); }

}  // namespace platform::gtk
