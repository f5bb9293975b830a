#pragma once
// The GTK peers of labels and buttons: a GtkLabel inside the view widget,
// and for a button a click gesture that reports a release inside it.
#include <functional>

#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/WordWrap.h"
#include "platform/ui/Controls.h"

namespace platform::gtk {

class LabelPeer : public PlainViewPeer {
 public:
  LabelPeer();
  void textChanged(const ui::TextContent& content) override;
  // Words too wide for the new width may break again.
  void frameChanged(const Rect& frame) override;

 protected:
  GtkWidget* label_;  // the box's content

 private:
  WrapFont font_;
  double width_ = 0;
};

class ButtonPeer : public LabelPeer {
 public:
  ButtonPeer();
  // The image of the button's current state fills it, below the title.
  void imageChanged(const std::optional<Image>& image) override;
  void tapHandlerChanged(std::function<void()> handler) override { handler_ = std::move(handler); }

 private:
  static void onReleased(GtkGestureClick* gesture, int presses, double x, double y, gpointer self);
  std::function<void()> handler_;
  GtkWidget* image_;  // under the title, in the box's content
};

}  // namespace platform::gtk
