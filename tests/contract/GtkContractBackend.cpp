#include "GtkContractBackend.h"

#include <gtk/gtk.h>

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

void GtkContractBackend::pageConfirms(platform::web::WebView& view, const std::string& message,
                                      std::function<void(bool)> pageSaw) {
  // The message is the test's own plain text; JSON quoting makes it a JavaScript string.
  view.evaluateJavaScript("confirm(" + nlohmann::json(message).dump() + ")",
                          [pageSaw = std::move(pageSaw)](platform::OptionalValue v, std::optional<platform::Error>) {
                            if (pageSaw) pageSaw(v && v->asBool() && *v->asBool());
                          });
}

std::vector<SeenRequest> GtkContractBackend::seen() { return server_ ? server_->seen() : std::vector<SeenRequest>{}; }

}  // namespace contract
