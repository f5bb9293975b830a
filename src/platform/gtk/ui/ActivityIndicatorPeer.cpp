#include "platform/gtk/ui/ActivityIndicatorPeer.h"

#include "platform/gtk/ui/Spinner.h"

namespace platform::gtk {

// The phone's indicator is 20 points of a 37-point frame; the wheel fills the frame here, centred.
ActivityIndicatorPeer::ActivityIndicatorPeer() : spinner_(spinner::create(20, spinner::Tone::Light)) {
  spinner::setSpinning(spinner_, false);
  gtk_widget_set_halign(spinner_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(spinner_, GTK_ALIGN_CENTER);
  gtk_accessible_update_property(GTK_ACCESSIBLE(spinner_), GTK_ACCESSIBLE_PROPERTY_LABEL, "불러오는 중", -1);
  view_widget::setContent(box_.get(), spinner_);
}

void ActivityIndicatorPeer::animatingChanged(bool animating) { spinner::setSpinning(spinner_, animating); }

}  // namespace platform::gtk
