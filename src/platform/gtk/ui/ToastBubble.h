#pragma once
// The toast: a dark rounded bubble with white text at the top, middle or
// bottom of the window. Its view covers the window but takes no pointer or
// key input, so the page under it works as before.
#include <gtk/gtk.h>

#include "platform/gtk/GObjectPtr.h"
#include "platform/ui/Toast.h"

namespace platform::gtk {

class ToastBubble : public ui::ToastPeer {
 public:
  ToastBubble() = default;
  ~ToastBubble() override;
  ToastBubble(const ToastBubble&) = delete;
  ToastBubble& operator=(const ToastBubble&) = delete;

  void show(ui::View& view, const ui::Toast& toast) override;
  GtkWidget* label() const { return label_.get(); }

  // Distance from the window's edge, in points, for the top and bottom positions.
  static constexpr int kEdgeMargin = 64;

 private:
  GObjectPtr<GtkWidget> label_;
};

}  // namespace platform::gtk
