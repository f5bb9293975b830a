#include "platform/gtk/ui/ActivitySpinner.h"

#include <algorithm>

#include "platform/Platform.h"
#include "platform/gtk/ui/Spinner.h"

namespace platform::gtk {

ActivitySpinner::ActivitySpinner()
    : spinner_(GObjectPtr<GtkWidget>::ref(spinner::create(kSize, spinner::Tone::Dark))) {
  GtkWidget* s = spinner_.get();
  spinner::setSpinning(s, false);
  gtk_widget_set_halign(s, GTK_ALIGN_START);
  gtk_widget_set_valign(s, GTK_ALIGN_START);
  gtk_widget_set_margin_start(s, kLeftMargin);
  // Centred in the strip above the safe area; a screen without one gets a small gap at the top.
  const double strip = device().safeAreaInsets().top;
  gtk_widget_set_margin_top(s, static_cast<int>(std::max(2.0, (strip - kSize) / 2)));
  gtk_widget_set_can_target(s, FALSE);
  gtk_widget_set_focusable(s, FALSE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(s), GTK_ACCESSIBLE_PROPERTY_LABEL, "네트워크 사용 중", -1);
  gtk_widget_set_visible(s, FALSE);
}

void ActivitySpinner::setSpinning(bool on) {
  spinner::setSpinning(spinner_.get(), on);
  gtk_widget_set_visible(spinner_.get(), on);
}

}  // namespace platform::gtk
