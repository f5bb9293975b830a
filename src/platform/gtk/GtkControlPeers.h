#pragma once
// The GTK peers of labels and buttons: a GtkLabel inside the view widget,
// and for a button a click gesture that reports a release inside it.
#include <functional>

#include "platform/gtk/GtkViewPeers.h"
#include "platform/ui/Controls.h"

namespace platform::gtk {

class LabelPeer : public PlainViewPeer {
 public:
  LabelPeer();
  void textChanged(const ui::TextContent& content) override;

 protected:
  GtkWidget* label_;  // the box's content
};

class ButtonPeer : public LabelPeer {
 public:
  ButtonPeer();
  void tapHandlerChanged(std::function<void()> handler) override { handler_ = std::move(handler); }

 private:
  static void onReleased(GtkGestureClick* gesture, int presses, double x, double y, gpointer self);
  std::function<void()> handler_;
};

}  // namespace platform::gtk
