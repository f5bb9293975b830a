#pragma once
// The network-activity indicator: a small spinner in the status-bar strip
// at the top of the window, where the phone shows it. It lies over the
// window's content and takes no input.
#include <gtk/gtk.h>

#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {

class ActivitySpinner {
 public:
  ActivitySpinner();
  ActivitySpinner(const ActivitySpinner&) = delete;
  ActivitySpinner& operator=(const ActivitySpinner&) = delete;

  // The widget to lay over the window's content.
  GtkWidget* widget() const { return spinner_.get(); }
  void setSpinning(bool on);

  // Its side, in points; it keeps this far from the window's left edge.
  static constexpr int kSize = 12, kLeftMargin = 8;

 private:
  GObjectPtr<GtkWidget> spinner_;
};

}  // namespace platform::gtk
