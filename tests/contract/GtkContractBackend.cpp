/*
 * Runs the platform on the test's own thread. start() takes GLib's default main context and
 * creates the platform, runUntil() turns the loop by hand until a condition holds, and stop()
 * undoes both. Pages come from loopback servers that are made when first needed and outlive
 * stop(), so their addresses hold across a restart. prepareHttpSite() changes the options start()
 * hands to the platform, so it belongs before start(). Dialogs are raised by running JavaScript in
 * the page; what the user would see is read back by walking the GTK widget tree.
 */
#include "GtkContractBackend.h"

#include <gtk/gtk.h>

#include "SelfSignedCertificate.h"
#include "XInput.h"
#include "platform/Files.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/ViewWidget.h"
#include "platform/posix/FileKeychainItemStore.h"

namespace contract {

// The static local runs the lambda on the first call only, so a failed initialisation is
// remembered too and each later call returns the same false.
bool gtkReady() {
  // Both variables are set before gtk_init_check(), since GTK reads them while it starts up. FALSE
  // means do not overwrite: a value already in the environment wins.
  static const bool ready = [] {
    // Tests draw with cairo as the app does without a GPU, and need no accessibility bus.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    g_setenv("GTK_A11Y", "none", FALSE);
    // Unlike gtk_init(), this returns FALSE without a display instead of ending the process, so
    // start() can report a test failure.
    return gtk_init_check() == TRUE;
  }();
  return ready;
}

// Each failure is recorded as a test failure as well as returned, so the caller only has to stop.
// If creating the platform fails, the main context stays acquired until stop(), which the
// destructor also calls.
bool GtkContractBackend::start() {
  if (!gtkReady()) {
    ADD_FAILURE() << "no display: run the GTK tests under xvfb-run";
    return false;
  }
  // The test thread is main-queue code, as in the app's loop.
  ownsContext_ = g_main_context_acquire(g_main_context_default());
  // options_ and tuning_ go in as they stand now, so a test sets them before this call.
  auto created = platform::gtk::GtkPlatform::create(options_, /*hardwareAcceleration=*/false, tuning_);
  if (!created) {
    ADD_FAILURE() << created.error().message;
    return false;
  }
  platform_ = std::move(created.value());
  return true;
}

// The platform goes first, while this thread still owns the context its sources run on. Clearing
// ownsContext_ keeps a second call, such as the destructor's after a test's own stop(), from
// releasing the context twice.
void GtkContractBackend::stop() {
  platform_.reset();
  if (ownsContext_) g_main_context_release(g_main_context_default());
  ownsContext_ = false;
}

// Runs the default context on the calling thread. done() is asked before the deadline is looked
// at, so even a zero timeout checks once, and a condition met by the last iteration still counts
// as success.
bool GtkContractBackend::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wakes the blocking iteration now and then, so the deadline is seen.
  const guint wake = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = false;
  while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  // The timer's callback always asks to continue, so without this each call would leave one more 5
  // ms timer in the context.
  g_source_remove(wake);
  return ok;
}

std::unique_ptr<platform::KeychainItemStore> GtkContractBackend::openKeychain(const std::string& dir) {
  return std::make_unique<platform::FileKeychainItemStore>(dir);
}

// Made on the first call, with sitePem_ deciding how it serves; later calls return the same
// server, so its origin stays fixed.
LoopbackServer& GtkContractBackend::server() {
  if (!server_) server_ = std::make_unique<LoopbackServer>(sitePem_);
  return *server_;
}

// Starts the server if none runs yet. The path is joined straight to the origin, so it must begin
// with a slash: "/page", not "page". The parse result is dereferenced unchecked.
platform::URL GtkContractBackend::pageURL(const std::string& path) {
  return *platform::URL::parse(server().origin() + path);
}

platform::URL GtkContractBackend::unreachableURL(platform::web::WebView&) {
  return *platform::URL::parse("http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/");
}

namespace {

// SOUP_MEMORY_COPY matters: handlers pass temporary strings that are gone once this returns, while
// libsoup writes the response later.
void answer(SoupServerMessage* m, int status, const std::string& body) {
  soup_server_message_set_status(m, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(m, "text/plain", SOUP_MEMORY_COPY, body.data(), body.size());
}

// One more chunk each time the last one is written: the body never ends.
void appendChunk(SoupServerMessage* m, gpointer) {
  // Static because SOUP_MEMORY_STATIC makes libsoup keep the pointer without copying, so the 16
  // KiB must outlive every message that sends them.
  static const std::string chunk(16 * 1024, 'e');
  soup_message_body_append(soup_server_message_get_response_body(m), SOUP_MEMORY_STATIC, chunk.data(), chunk.size());
}

// Both HTTPS servers get the same handlers, so a request to the foreign one differs in its
// certificate and port, not in the answer waiting for it.
void serveHttpSite(LoopbackServer& server) {
  server.setHandler("/http/hello", [](SoupServerMessage* m) {
    SoupMessageHeaders* h = soup_server_message_get_response_headers(m);
    // Appending twice sends the header twice; replacing would leave only "two".
    soup_message_headers_append(h, "X-Reply", "one");
    soup_message_headers_append(h, "X-Reply", "two");
    answer(m, 200, "hello");
  });
  server.setHandler("/http/echo", [](SoupServerMessage* m) { answer(m, 201, "created"); });
  server.setHandler("/http/missing", [](SoupServerMessage* m) { answer(m, 404, "missing"); });
  // Nothing here unpauses the message, so the request is accepted but gets no answer.
  server.setHandler("/http/stall", [](SoupServerMessage* m) { soup_server_message_pause(m); });
  // This body and the next lie on either side of the limit: exactly kHttpBodyLimit bytes here, one
  // byte more for /http/big.
  server.setHandler("/http/exact", [](SoupServerMessage* m) { answer(m, 200, std::string(kHttpBodyLimit, 'x')); });
  server.setHandler("/http/big", [](SoupServerMessage* m) { answer(m, 200, std::string(kHttpBodyLimit + 1, 'x')); });
  server.setHandler("/http/endless", [](SoupServerMessage* m) {
    soup_server_message_set_status(m, 200, nullptr);
    // Chunked encoding needs no Content-Length, which a body without an end could not give.
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(m), SOUP_ENCODING_CHUNKED);
    g_signal_connect(m, "wrote-chunk", G_CALLBACK(appendChunk), nullptr);
    // The first chunk has to be appended by hand: wrote-chunk fires only after a chunk was
    // written, and from then on each one brings the next.
    appendChunk(m, nullptr);
  });
  // Max-Age makes this a persistent cookie rather than a session one: 86400 seconds is 24 * 60 *
  // 60, one day.
  server.setHandler("/http/cookie", [](SoupServerMessage* m) {
    soup_message_headers_append(soup_server_message_get_response_headers(m), "Set-Cookie",
                                "baked=yes; Max-Age=86400; Path=/");
    answer(m, 200, "baked");
  });
}

}  // namespace

// A repeated call returns at once and keeps the servers, ports and certificates. Two separate
// certificates are made, but only the first is named in the options, so the second server stays
// unpinned.
void GtkContractBackend::prepareHttpSite() {
  if (httpSite_) return;
  const CertificatePem pinned = makeSelfSignedCertificate(), foreign = makeSelfSignedCertificate();
  httpSite_ = std::make_unique<LoopbackServer>(pinned.certificate + pinned.key);
  foreignSite_ = std::make_unique<LoopbackServer>(foreign.certificate + foreign.key);
  serveHttpSite(*httpSite_);
  serveHttpSite(*foreignSite_);
  // The suffix is added to the directory's own name, so the file lies beside the container, not in
  // it: "/x/container" gives "/x/container-store.pem". containerDir must therefore be set by now.
  // Only the certificate is written; the key stays with the server.
  const std::string file = options_.containerDir + "-store.pem";
  if (!platform::files::writeAtomically(file, pinned.certificate)) ADD_FAILURE() << "cannot write " << file;
  options_.trustedCertificate = file;
  options_.trustedHost = "127.0.0.1";
}

// Needs prepareHttpSite() first, as httpSite_ is dereferenced; so does untrustedHttpURLs().
platform::URL GtkContractBackend::httpURL(const std::string& path) {
  return *platform::URL::parse(httpSite_->origin() + path);
}

// Two different mismatches: the right host with a certificate that is not pinned, then the pinned
// certificate under "localhost", which is not the trusted host.
std::vector<platform::URL> GtkContractBackend::untrustedHttpURLs() {
  return {*platform::URL::parse(foreignSite_->origin() + "/http/hello"),
          *platform::URL::parse(httpSite_->origin("localhost") + "/http/hello")};
}

// Scheme and host equal those of the pinned site, so the port is what makes this request fail.
platform::URL GtkContractBackend::refusedHttpURL() {
  return *platform::URL::parse("https://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/http/hello");
}

// Lists only what reached the pinned server, not the foreign one; empty before prepareHttpSite().
std::vector<SeenRequest> GtkContractBackend::httpSeen() {
  return httpSite_ ? httpSite_->seen() : std::vector<SeenRequest>{};
}

// confirm() holds the script until the dialog is answered, so the completion arrives after the
// answer and carries its return value.
void GtkContractBackend::pageConfirms(platform::web::WebView& view, const std::string& message,
                                      std::function<void(bool)> pageSaw) {
  // The message is the test's own plain text; JSON quoting makes it a JavaScript string.
  view.evaluateJavaScript("confirm(" + nlohmann::json(message).dump() + ")",
                          [pageSaw = std::move(pageSaw)](platform::OptionalValue v, std::optional<platform::Error>) {
                            // Only a boolean true counts as confirmed; no value or one of another
                            // type is passed on as false. pageSaw may be empty.
                            if (pageSaw) pageSaw(v && v->asBool() && *v->asBool());
                          });
}

namespace {

// A frame's page: it raises the alert its parent posts, or goes to the
// address posted, itself or from an about:blank frame it makes.
constexpr const char kFramePage[] = R"html(<html><body><script>
addEventListener('message', function (event) {
  var target = window;
  if (event.data.blank) {
    var blank = document.createElement('iframe');
    document.body.appendChild(blank);
    target = blank.contentWindow;
  }
  if (event.data.visit) target.location.href = event.data.visit;
  else target.alert(event.data.message);
});
</script></body></html>)html";

}  // namespace

// The second server has the same host but another port, which is enough to make its frame a
// foreign origin. It must exist before /frames is written, because its origin is part of that
// page's HTML.
platform::URL GtkContractBackend::framedPageURL() {
  if (!frameSite_) {
    frameSite_ = std::make_unique<LoopbackServer>();
    frameSite_->setPage("/frame", kFramePage);
    server().setPage("/frame", kFramePage);
    server().setPage("/frames", "<html><body><iframe id=\"same\" src=\"/frame\"></iframe><iframe id=\"foreign\" src=\"" +
                                    frameSite_->origin() + "/frame\"></iframe></body></html>");
  }
  return pageURL("/frames");
}

// Called for its side effect: it makes frameSite_ if no test has asked for the page yet.
platform::Origin GtkContractBackend::foreignFrameOrigin() {
  framedPageURL();
  return *platform::URL::parse(frameSite_->origin())->origin();
}

namespace {

// What the framed page's main document runs for `source` to raise an alert
// (`key` "message") or to go to an address (`key` "visit"), `value` as JSON text.
std::string frameScript(DialogSource source, const std::string& key, const std::string& value) {
  // Posting works across origins, where calling the foreign frame's alert directly would be
  // refused; '*' lets the message through whatever the frame's origin. With key "message", value
  // "hi" in its JSON quotes and blank true, the posted object is {message: "hi", blank: true}.
  auto post = [&](const char* frame, bool blank) {
    return std::string("document.getElementById('") + frame + "').contentWindow.postMessage({" + key + ": " + value +
           ", blank: " + (blank ? "true" : "false") + "}, '*')";
  };
  switch (source) {
    case DialogSource::MainDocument:
      return key == "message" ? "alert(" + value + ")" : "location.href = " + value;
    case DialogSource::SameOriginFrame: return post("same", false);
    case DialogSource::ForeignFrame: return post("foreign", false);
    // Posted to the foreign frame itself, whose script then makes the about:blank frame and acts
    // from there.
    case DialogSource::BlankFrameInForeignFrame: return post("foreign", true);
  }
  return {};
}

}  // namespace

// Returns without waiting for the dialog, so the caller runs the loop. For the frame sources the
// view must already show framedPageURL(), whose element ids the script looks up.
void GtkContractBackend::frameAlerts(platform::web::WebView& view, DialogSource source, const std::string& message) {
  view.evaluateJavaScript(frameScript(source, "message", nlohmann::json(message).dump()), {});
}

void GtkContractBackend::frameNavigates(platform::web::WebView& view, DialogSource source, const std::string& address) {
  view.evaluateJavaScript(frameScript(source, "visit", nlohmann::json(address).dump()), {});
}

std::vector<SeenRequest> GtkContractBackend::seen() { return server_ ? server_->seen() : std::vector<SeenRequest>{}; }

}  // namespace contract

namespace contract {

// A parent comes before its children, and a child's whole subtree before the next sibling: a box
// holding A (with A1 inside) and B gives box, A, A1, B. Null gives an empty list, which lets
// callers pass a lookup's result straight in.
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

// Looks only at the top of the presented stack, so an alert covered by another controller is not
// found. isViewLoaded() is tested before view() is used.
GtkWidget* alertCard(platform::ui::Window& window) {
  auto stack = window.presentedStack();
  if (stack.empty() || !dynamic_cast<platform::ui::AlertController*>(stack.back().get()) ||
      !stack.back()->isViewLoaded())
    return nullptr;
  GtkWidget* host = platform::gtk::widgetOf(*stack.back()->view());
  GtkWidget* card = host ? platform::gtk::view_widget::content(host) : nullptr;
  return card && gtk_widget_get_mapped(card) ? card : nullptr;
}

// Labels count only by their CSS class, so the label inside a button is not mistaken for the title
// or message. Buttons are listed in tree order, and stacked is read from the orientation of their
// parent, which must be orientable.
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

// Without an alert the list is empty and the result is false. An insensitive button is passed
// over, and activation goes through the widget itself, without a pointer event.
bool GtkContractBackend::tapAlertButton(platform::ui::Window& window, const std::string& title) {
  for (GtkWidget* w : descendants(alertCard(window)))
    if (GTK_IS_BUTTON(w) && title == gtk_button_get_label(GTK_BUTTON(w)) && gtk_widget_is_sensitive(w))
      return gtk_widget_activate(w);
  return false;
}

// sendKey() is given no window, so the toplevel has to be active before the key is sent.
// Activation arrives through the loop, hence the wait of up to two seconds.
bool GtkContractBackend::pressKey(platform::ui::Window& window, platform::ui::AlertKey key) {
  GtkWidget* content = platform::gtk::widgetOf(window);
  GtkWindow* toplevel = content ? GTK_WINDOW(gtk_widget_get_root(content)) : nullptr;
  if (!toplevel || !focusWindow(toplevel)) return false;
  if (!runUntil([&] { return gtk_window_is_active(toplevel) != FALSE; }, 2s)) return false;
  return sendKey(key == platform::ui::AlertKey::Enter ? GDK_KEY_Return : GDK_KEY_Escape);
}

// Searches the whole window and ignores a toast that is not mapped. The text is copied, since
// GTK's pointer belongs to the label.
std::optional<std::string> GtkContractBackend::toastOnScreen(platform::ui::Window& window) {
  for (GtkWidget* w : descendants(platform::gtk::widgetOf(window)))
    if (GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "merova-toast") && gtk_widget_get_mapped(w))
      return std::string(gtk_label_get_text(GTK_LABEL(w)));
  return std::nullopt;
}

}  // namespace contract
