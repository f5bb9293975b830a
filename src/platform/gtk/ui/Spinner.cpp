#include "platform/gtk/ui/Spinner.h"

namespace platform::gtk::spinner {
namespace {

constexpr const char* kStyles = R"css(
.merova-spinner-light { color: rgba(255, 255, 255, 0.9); }
.merova-spinner-dark { color: #1d1a2f; }
)css";

void ensureStyles() {
  static GdkDisplay* styled = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || display == styled) return;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyles, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  styled = display;
}

}  // namespace

GtkWidget* create(int size, Tone tone) {
  ensureStyles();
  GtkWidget* s = gtk_spinner_new();
  gtk_widget_set_size_request(s, size, size);
  gtk_widget_add_css_class(s, tone == Tone::Light ? "merova-spinner-light" : "merova-spinner-dark");
  gtk_widget_set_can_target(s, FALSE);
  gtk_widget_set_focusable(s, FALSE);
  gtk_spinner_start(GTK_SPINNER(s));
  return s;
}

}  // namespace platform::gtk::spinner
