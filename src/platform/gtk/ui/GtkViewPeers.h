#pragma once
// The GTK peers of plain, image and tab-bar views. Every peer owns one
// view widget; BoxPeer does the view part for any peer interface, so the
// web engine shares it.
#include <gtk/gtk.h>

#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/ui/OpacityAnimator.h"
#include "platform/gtk/ui/ViewWidget.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewPeer.h"

namespace platform::gtk {

// What every GTK peer offers the peer of its superview.
class WidgetPeer {
 public:
  virtual ~WidgetPeer() = default;
  virtual GtkWidget* widget() const = 0;
};

// The widget of a view's peer, nullptr when it has none of ours.
GtkWidget* widgetOf(const ui::View& view);

template <typename Base>
class BoxPeer : public Base, public WidgetPeer {
 public:
  explicit BoxPeer(view_widget::Style style = view_widget::Style::Plain);
  ~BoxPeer() override;
  BoxPeer(const BoxPeer&) = delete;
  BoxPeer& operator=(const BoxPeer&) = delete;

  GtkWidget* widget() const override { return box_.get(); }
  const OpacityAnimator& opacity() const { return opacity_; }

  void frameChanged(const Rect& frame) override;
  void alphaChanged(double alpha, const std::optional<ui::AnimationSpec>& animation) override;
  void hiddenChanged(bool hidden) override;
  void backgroundChanged(const Color& color) override;
  void cornerRadiusChanged(double radius) override;
  void borderChanged(double width, const Color& color) override;
  void transitionAdded(const ui::Transition& transition) override;
  void subviewInserted(ui::View& child, size_t index) override;
  void subviewRemoved(ui::View& child) override;
  void userInteractionChanged(bool enabled) override;
  // The view's widget: a dialog (modal, keeping the keyboard), a heading, an
  // image or a group, with its name, description and states.
  void accessibilityChanged(const ui::Accessibility& accessibility) override;

 protected:
  GObjectPtr<GtkWidget> box_;
  OpacityAnimator opacity_;
};

using PlainViewPeer = BoxPeer<ui::ViewPeer>;

class ImageViewPeer : public BoxPeer<ui::ViewPeer> {
 public:
  ImageViewPeer();
  // The image fills the frame, stretched as a view that scales to fill.
  void imageChanged(const std::optional<Image>& image) override;

  // Unnamed, an image view is decoration that screen readers skip.
  void accessibilityChanged(const ui::Accessibility& accessibility) override;

  // What the last frame painted: premultiplied, at the frame's size in device pixels.
  cairo_surface_t* surface() const;

 private:
  GtkWidget* image_;  // the box's content
};

class TabBarPeer : public BoxPeer<ui::ViewPeer> {
 public:
  TabBarPeer() : BoxPeer(view_widget::Style::Bar) {}
};

}  // namespace platform::gtk
