#include "GtkContractBackend.h"

#include <gtk/gtk.h>

#include "XInput.h"
#include "platform/gtk/GtkViewPeers.h"
#include "platform/gtk/ViewWidget.h"
#include "platform/posix/FileKeychainItemStore.h"

namespace contract {

bool gtkReady() {
  static const bool ready = [] {
    // Tests draw with cairo as the app does without a GPU, and need no accessibility bus.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    g_setenv("GTK_A11Y", "none", FALSE);
    return gtk_init_check() == TRUE;
  }();
  return ready;
}

bool GtkContractBackend::start() {
  if (!gtkReady()) {
    ADD_FAILURE() << "no display: run the GTK tests under xvfb-run";
    return false;
  }
  // The test thread is main-queue code, as in the app's loop.
  ownsContext_ = g_main_context_acquire(g_main_context_default());
  auto created = platform::gtk::GtkPlatform::create(options_, /*hardwareAcceleration=*/false);
  if (!created) {
    ADD_FAILURE() << created.error().message;
    return false;
  }
  platform_ = std::move(created.value());
  return true;
}

void GtkContractBackend::stop() {
  platform_.reset();
  if (ownsContext_) g_main_context_release(g_main_context_default());
  ownsContext_ = false;
}

bool GtkContractBackend::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wakes the blocking iteration now and then, so the deadline is seen.
  const guint wake = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = false;
  while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  return ok;
}

std::unique_ptr<platform::KeychainItemStore> GtkContractBackend::openKeychain(const std::string& dir) {
  return std::make_unique<platform::FileKeychainItemStore>(dir);
}

LoopbackServer& GtkContractBackend::server() {
  if (!server_) server_ = std::make_unique<LoopbackServer>(sitePem_);
  return *server_;
}

platform::URL GtkContractBackend::pageURL(const std::string& path) {
  return *platform::URL::parse(server().origin() + path);
}

platform::URL GtkContractBackend::unreachableURL(platform::web::WebView&) {
  return *platform::URL::parse("http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/");
}

std::vector<SeenRequest> GtkContractBackend::seen() { return server_ ? server_->seen() : std::vector<SeenRequest>{}; }

}  // namespace contract

namespace contract {

std::vector<GtkWidget*> descendants(GtkWidget* widget) {
  std::vector<GtkWidget*> out;
  if (!widget) return out;
  out.push_back(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    auto more = descendants(c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

GtkWidget* alertCard(platform::ui::Window& window) {
  auto stack = window.presentedStack();
  if (stack.empty() || !dynamic_cast<platform::ui::AlertController*>(stack.back().get()) ||
      !stack.back()->isViewLoaded())
    return nullptr;
  GtkWidget* host = platform::gtk::widgetOf(*stack.back()->view());
  GtkWidget* card = host ? platform::gtk::view_widget::content(host) : nullptr;
  return card && gtk_widget_get_mapped(card) ? card : nullptr;
}

std::optional<AlertOnScreen> GtkContractBackend::alertOnScreen(platform::ui::Window& window) {
  GtkWidget* card = alertCard(window);
  if (!card) return std::nullopt;
  AlertOnScreen out;
  for (GtkWidget* w : descendants(card)) {
    if (GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "merova-alert-title")) out.title = gtk_label_get_text(GTK_LABEL(w));
    if (GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "merova-alert-message"))
      out.message = gtk_label_get_text(GTK_LABEL(w));
    if (GTK_IS_BUTTON(w)) {
      out.buttons.push_back(gtk_button_get_label(GTK_BUTTON(w)));
      GtkWidget* row = gtk_widget_get_parent(w);
      out.stacked = gtk_orientable_get_orientation(GTK_ORIENTABLE(row)) == GTK_ORIENTATION_VERTICAL;
    }
  }
  return out;
}

bool GtkContractBackend::tapAlertButton(platform::ui::Window& window, const std::string& title) {
  for (GtkWidget* w : descendants(alertCard(window)))
    if (GTK_IS_BUTTON(w) && title == gtk_button_get_label(GTK_BUTTON(w)) && gtk_widget_is_sensitive(w))
      return gtk_widget_activate(w);
  return false;
}

bool GtkContractBackend::pressKey(platform::ui::Window& window, platform::ui::AlertKey key) {
  GtkWidget* content = platform::gtk::widgetOf(window);
  GtkWindow* toplevel = content ? GTK_WINDOW(gtk_widget_get_root(content)) : nullptr;
  if (!toplevel || !focusWindow(toplevel)) return false;
  if (!runUntil([&] { return gtk_window_is_active(toplevel) != FALSE; }, 2s)) return false;
  return sendKey(key == platform::ui::AlertKey::Enter ? GDK_KEY_Return : GDK_KEY_Escape);
}

std::optional<std::string> GtkContractBackend::toastOnScreen(platform::ui::Window& window) {
  for (GtkWidget* w : descendants(platform::gtk::widgetOf(window)))
    if (GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "merova-toast") && gtk_widget_get_mapped(w))
      return std::string(gtk_label_get_text(GTK_LABEL(w)));
  return std::nullopt;
}

}  // namespace contract
