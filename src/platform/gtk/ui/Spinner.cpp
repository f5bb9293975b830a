#include "platform/gtk/ui/Spinner.h"

#include "platform/gtk/ui/StyleSheets.h"

namespace platform::gtk::spinner {
namespace {

constexpr const char* kStyles = R"css(
.merova-spinner-light { color: rgba(255, 255, 255, 0.9); }
.merova-spinner-dark { color: #1d1a2f; }
)css";

}  // namespace

GtkWidget* create(int size, Tone tone) {
  ensureStyleSheet(kStyles);
  GtkWidget* s = gtk_spinner_new();
  gtk_widget_set_size_request(s, size, size);
  gtk_widget_add_css_class(s, tone == Tone::Light ? "merova-spinner-light" : "merova-spinner-dark");
  gtk_widget_set_can_target(s, FALSE);
  gtk_widget_set_focusable(s, FALSE);
  gtk_spinner_start(GTK_SPINNER(s));
  return s;
}

}  // namespace platform::gtk::spinner
