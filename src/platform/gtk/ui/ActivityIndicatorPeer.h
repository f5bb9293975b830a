#pragma once
// The GTK peer of an activity indicator: the shop's light spinner in the
// middle of the view's frame, spinning only while the view animates.
#include "platform/gtk/ui/GtkViewPeers.h"

namespace platform::gtk {

class ActivityIndicatorPeer : public PlainViewPeer {
 public:
  ActivityIndicatorPeer();
  void animatingChanged(bool animating) override;
  GtkWidget* spinner() const { return spinner_; }

 private:
  GtkWidget* spinner_;  // the box's content
};

}  // namespace platform::gtk
