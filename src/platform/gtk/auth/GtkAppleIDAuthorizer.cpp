/*
 * Runs one OpenID Connect code sign-in at a time in its own window. performRequest makes a Sign
 * with fresh random tokens and a timeout; SignSteps then listens on loopback, fetches the
 * provider's discovery, loads its login page, takes the posted answer, exchanges the code and
 * verifies the identity token, asking userinfo when no e-mail is known. fail and succeed both end
 * in answer, which destroys the Sign and calls the delegate on a later turn; cancelAll and the
 * destructor end it without a call. After fail or succeed, a step must not touch its Sign again.
 */
#include "platform/gtk/auth/GtkAppleIDAuthorizer.h"

#include <chrono>
#include <cmath>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/gtk/ui/FailureCard.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/Spinner.h"
#include "platform/gtk/web/WebKitSession.h"
#include "platform/oidc/Oidc.h"
#include "platform/oidc/TokenVerifier.h"
#include "platform/ui/Window.h"

namespace platform::gtk {

using namespace auth::authorization_error;

// One sign-in under way. Signal handlers get it as user data and are
// disconnected here; everything they start goes through a task guarded by `alive`.
struct GtkAppleIDAuthorizer::Sign {
  // The authorizer owns this object through sign_, so the back pointer stays valid as long as the
  // Sign does.
  GtkAppleIDAuthorizer* owner = nullptr;
  // Not owned: it must live until it has been answered or cancelAll has been called.
  auth::AuthorizationControllerDelegate* delegate = nullptr;
  // Three of these tie the steps together: state must come back in the provider's post, nonce must
  // be in the identity token, and verifier is sent with the code to match the challenge given in
  // the first address.
  std::string scope, state, nonce, verifier, redirectUri;
  oidc::Discovery discovery;
  std::string code;
  // Set only when the provider's post carried a user field that parsed.
  std::optional<oidc::UserDetails> user;
  std::string idToken;
  std::string accessToken;  // for the userinfo endpoint only; never logged
  GObjectPtr<SoupServer> server;
  GObjectPtr<WebKitNetworkSession> session;
  GtkWindow* window = nullptr;  // ours until destroyed
  // Owned by the window's widget tree, like the overlay and the key controller, so these pointers
  // are good only while the window lives.
  WebKitWebView* view = nullptr;
  GtkWidget* overlay = nullptr;             // the window's child: the view, and over it the card or the progress
  GtkWidget* cover = nullptr;               // the failure card or the progress shown now, in the overlay
  GtkEventController* keys = nullptr;       // the window's
  std::string authorizationAddress;         // the provider's first page, for a retry
  int failedLoads = 0;
  // The GLib source id, 0 when none is waiting.
  guint timeout = 0;
  bool posted = false;  // the listener took its one answer
  http::HttpTask task;
  Liveness alive;

  // Everything that holds a raw pointer to this Sign is cut off here: the request, the timeout
  // source, the listener and the signal handlers. A callback left connected would run on freed
  // memory.
  ~Sign() {
    task.cancel();
    if (timeout) g_source_remove(timeout);
    if (server) {
      g_signal_handlers_disconnect_by_data(server.get(), this);
      soup_server_remove_handler(server.get(), nullptr);
      soup_server_disconnect(server.get());
    }
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    // The controller belongs to the window and went with it if the parent took the window down,
    // hence the test of both.
    if (window && keys) g_signal_handlers_disconnect_by_data(keys, this);
    if (window) {
      // Disconnected before the destroy, or onDestroy would run in the middle of this destructor
      // and take our own teardown for a window that went away.
      g_signal_handlers_disconnect_by_data(window, this);
      gtk_window_destroy(window);
    }
  }
};

namespace {

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void traceSignIn(const char* phase, nlohmann::json fields = nlohmann::json::object()) {
  fields["phase"] = phase;
  trace().emit("signInWindow", std::move(fields));
}

// Static storage matters here: the listener hands these bytes to libsoup without a copy.
constexpr const char* kDonePage =
    "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Apple로 로그인</title></head>"
    "<body></body></html>";

constexpr const char* kWindowTitle = "Apple로 로그인";

}  // namespace

// The steps of the flow, in order; each runs on the main queue.
struct SignSteps {
  using Sign = GtkAppleIDAuthorizer::Sign;

  // The listener comes first because the redirect address, which the provider's first page needs,
  // contains its port. A failure here ends the sign-in before any window is shown.
  static void start(Sign& s) {
    GError* raw = nullptr;
    s.server = GObjectPtr<SoupServer>::adopt(soup_server_new("server-header", "", nullptr));
    // The early handler gets no Sign: it judges a request by its headers alone. The normal handler
    // for the same path runs once the body is in.
    soup_server_add_early_handler(s.server.get(), "/callback", &SignSteps::onHeaders, nullptr, nullptr);
    soup_server_add_handler(s.server.get(), "/callback", &SignSteps::onCallback, &s, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    const bool listening = soup_server_listen(s.server.get(), address, static_cast<SoupServerListenOptions>(0), &raw);
    g_object_unref(address);
    GErrorPtr error(raw);
    GSList* uris = listening ? soup_server_get_uris(s.server.get()) : nullptr;
    // Reached when listening failed and also when it succeeded with no address to show; only the
    // first case has an error to quote.
    if (!uris) {
      s.owner->fail(Failed, std::string("cannot listen for the provider's answer: ") +
                                (error ? error->message : "no address"));
      return;
    }
    const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    s.redirectUri = "http://127.0.0.1:" + std::to_string(port) + "/callback";

    // The next step is a plain function pointer, so it can capture nothing and gets the Sign as an
    // argument. A provider address that does not parse is reported as NotHandled, while a bad keys
    // address found later is InvalidResponse.
    getJson(s, oidc::discoveryAddress(s.owner->options_.provider), NotHandled, "the sign-in provider's discovery",
            [](Sign& sign, const std::string& body) {
              auto discovery = oidc::parseDiscovery(body, sign.owner->options_.provider);
              if (!discovery) return sign.owner->fail(discovery.error().code, discovery.error().message);
              sign.discovery = discovery.value();
              show(sign);
            });
  }

  // A GET of one of the provider's JSON documents; `then` gets the body of a 200 answer.
  static void getJson(Sign& s, const std::string& address, int badAddressCode, const std::string& what,
                      void (*then)(Sign&, const std::string&)) {
    auto url = URL::parse(address);
    if (!url) return s.owner->fail(badAddressCode, "the address of " + what + " is not an address");
    http::Request request;
    request.url = *url;
    request.headers = {{"Accept", "application/json"}};
    request.timeoutSeconds = 30;
    s.task = s.owner->http_.send(std::move(request), s.alive.guard([&s, what, then](Result<http::Response> r) {
      // The request is over, so its handle is dropped before anything below can destroy the Sign,
      // whose destructor cancels the task it still holds.
      s.task = {};
      if (!r) return s.owner->fail(Failed, "cannot fetch " + what + ": " + r.error().describe());
      if (r.value().status != 200) return s.owner->fail(Failed, what + " answered " + std::to_string(r.value().status));
      then(s, r.value().body);
    }));
  }

  // Builds the window around a fresh web view and connects every handler before the load starts,
  // so the first navigation already passes onDecidePolicy.
  static void show(Sign& s) {
    WebKitSession& webKit = s.owner->webKit_;
    // None of the shop's cookies; the store's pin, as for every web view.
    s.session = webKit.newEphemeralSession();
    const auto& o = s.owner->options_;
    auto settings = webKit.newSettings();
    s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", s.session.get(), "settings",
                                          settings.get(), nullptr));
    g_signal_connect(s.view, "decide-policy", G_CALLBACK(&SignSteps::onDecidePolicy), &s);
    g_signal_connect(s.view, "load-changed", G_CALLBACK(&SignSteps::onLoadChanged), &s);
    g_signal_connect(s.view, "load-failed", G_CALLBACK(&SignSteps::onLoadFailed), &s);

    s.window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(s.window, kWindowTitle);
    gtk_window_set_default_size(s.window, 400, 640);
    gtk_window_set_modal(s.window, TRUE);
    if (GtkWindow* parent = anchorWindow(s)) {
      gtk_window_set_transient_for(s.window, parent);
      // If the parent is destroyed this window goes too, without a close request; onDestroy
      // handles that case.
      gtk_window_set_destroy_with_parent(s.window, TRUE);
    }
    s.overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(s.overlay), GTK_WIDGET(s.view));
    gtk_window_set_child(s.window, s.overlay);
    g_signal_connect(s.window, "close-request", G_CALLBACK(&SignSteps::onCloseRequest), &s);
    g_signal_connect(s.window, "destroy", G_CALLBACK(&SignSteps::onDestroy), &s);
    // Before the page sees them: a page cannot keep the window from closing.
    s.keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(s.keys, GTK_PHASE_CAPTURE);
    g_signal_connect(s.keys, "key-pressed", G_CALLBACK(&SignSteps::onKey), &s);
    gtk_widget_add_controller(GTK_WIDGET(s.window), s.keys);

    // Only the challenge derived from the verifier goes into the address; the verifier itself
    // stays here until the token request.
    oidc::AuthorizationParameters p{o.clientId, s.redirectUri, s.scope, s.state, s.nonce,
                                    oidc::codeChallenge(s.verifier)};
    s.authorizationAddress = oidc::authorizationAddress(s.discovery.authorizationEndpoint, p);
    webkit_web_view_load_uri(s.view, s.authorizationAddress.c_str());
    gtk_window_present(s.window);
    traceSignIn("shown");
  }

  // Any link of the chain may be missing: no presentation provider, no anchor, no widget, or a
  // widget that is not in a window. The result is then null and the sign-in window opens without a
  // parent.
  static GtkWindow* anchorWindow(Sign& s) {
    auto* presentation = s.owner->presentation_;
    ui::Window* anchor = presentation ? presentation->presentationAnchor() : nullptr;
    GtkWidget* widget = anchor ? widgetOf(*anchor) : nullptr;
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  }

  // The provider's pages (https) and our own listener only; nothing opens a window.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto& s = *static_cast<Sign*>(data);
    // FALSE leaves the decision to WebKit's default. With responses and new windows dealt with
    // first, what remains is a navigation, which the cast below requires.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto url = uri ? URL::parse(uri) : std::nullopt;
    const bool ours = url && url->scheme() == "http" && url->host() == "127.0.0.1" &&
                      std::string(uri).rfind(s.redirectUri, 0) == 0;
    if (url && (url->scheme() == "https" || ours || url->scheme() == "about")) return FALSE;
    log("the sign-in window refused an address of scheme \"" + (url ? url->scheme() : std::string("?")) + "\"");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto url = URL::parse(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
    // The host only: the address carries the request's state and nonce.
    traceSignIn("pageLoaded", {{"host", url ? url->host() : ""}, {"path", url ? url->path() : ""}});
  }

  // Escape and Ctrl+W close the window, as its close button does.
  static gboolean onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto& s = *static_cast<Sign*>(data);
    // Lock keys are masked out, so Ctrl+W still works with Caps Lock on, when the key arrives as a
    // capital W. Ctrl+Shift+W leaves two modifiers set and goes on to the page.
    const auto modifiers = state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_SHIFT_MASK);
    const bool escape = keyval == GDK_KEY_Escape && modifiers == 0;
    const bool closeKey = (keyval == GDK_KEY_w || keyval == GDK_KEY_W) && modifiers == GDK_CONTROL_MASK;
    if (!escape && !closeKey) return FALSE;
    traceSignIn("closedByKey", {{"key", escape ? "Escape" : "Ctrl+W"}});
    // Posted, not called: fail destroys the window whose key event is still being handled.
    mainQueue().post(s.alive.guard([&s] { s.owner->fail(Canceled, "the sign-in window was closed"); }));
    return TRUE;
  }

  // The provider's page did not come: our card instead of the engine's error page, with a way on and a way out.
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto& s = *static_cast<Sign*>(data);
    // A load we stopped ourselves (a refused address, a new load) is no failure.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      return FALSE;
    // Only chooses the wording of the card and the trace; both kinds of failure offer the same
    // retry and cancel.
    const bool certificate = error && error->domain == G_TLS_ERROR;
    traceSignIn("loadFailed", {{"reason", certificate ? "certificate" : "network"}, {"attempt", ++s.failedLoads}});
    log(std::string("the sign-in provider's page did not load: ") + (error ? error->message : "unknown error"));
    cover(s, failure_card::create(
                 {"로그인 페이지를 열 수 없습니다",
                  certificate ? "로그인 서버의 보안 인증서를 신뢰할 수 없습니다. 잠시 후 다시 시도해 주세요."
                              : "로그인 서버에 연결할 수 없습니다. 네트워크 연결을 확인한 뒤 다시 시도해 주세요."},
                 s.alive.guard([&s] {
                   traceSignIn("retried");
                   cover(s, nullptr);
                   // Loads the first address again, with the same state, nonce and challenge, so
                   // an answer to the retry still matches this Sign. The timeout is not restarted.
                   if (s.view) webkit_web_view_load_uri(s.view, s.authorizationAddress.c_str());
                 }),
                 s.alive.guard([&s] { s.owner->fail(Canceled, "the sign-in was cancelled after its page failed"); })));
    // TRUE tells WebKit the failure is handled, which keeps its own error page away.
    return TRUE;
  }

  // Puts `widget` over the page in place of what covered it; null uncovers the page.
  static void cover(Sign& s, GtkWidget* widget) {
    if (!s.overlay) return;
    // The overlay drops its reference here, so the old cover must not be used afterwards; the
    // pointer is replaced at once.
    if (s.cover) gtk_overlay_remove_overlay(GTK_OVERLAY(s.overlay), s.cover);
    s.cover = widget;
    if (!widget) return;
    gtk_overlay_add_overlay(GTK_OVERLAY(s.overlay), widget);
    // Moves the keyboard focus into the cover, to its first focusable widget if it has one;
    // otherwise keys would still go to the page underneath.
    gtk_widget_child_focus(widget, GTK_DIR_TAB_FORWARD);
  }

  // While the token is fetched and checked: the page is done, the window says it is working.
  static void showProgress(Sign& s) {
    // Over the listener's blank page, which the provider's post left in the view.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_hexpand(box, TRUE);
    gtk_widget_set_vexpand(box, TRUE);
    GtkWidget* wheel = spinner::create(32, spinner::Tone::Dark);
    // The wheel sits at the bottom of the upper share of the height and the text at the top of the
    // lower share, so the two meet near the middle.
    gtk_widget_set_valign(wheel, GTK_ALIGN_END);
    gtk_widget_set_vexpand(wheel, TRUE);
    gtk_box_append(GTK_BOX(box), wheel);
    GtkWidget* text = gtk_label_new("로그인하는 중입니다");
    gtk_widget_set_valign(text, GTK_ALIGN_START);
    gtk_widget_set_vexpand(text, TRUE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(box), GTK_ACCESSIBLE_PROPERTY_LABEL, "로그인하는 중입니다", -1);
    gtk_box_append(GTK_BOX(box), text);
    cover(s, box);
    traceSignIn("working");
  }

  static gboolean onCloseRequest(GtkWindow*, gpointer data) {
    auto& s = *static_cast<Sign*>(data);
    // The fail waits for the next turn of the queue because it destroys the window that is
    // emitting this signal. The guard drops the task if the Sign has ended by then, so a second
    // close request does no harm.
    mainQueue().post(s.alive.guard([&s] { s.owner->fail(Canceled, "the sign-in window was closed"); }));
    return TRUE;  // we destroy it ourselves
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    // Gone with its parent: nothing of ours to destroy any more.
    auto& s = *static_cast<Sign*>(data);
    // Cleared at once, so that the destructor does not disconnect from or destroy widgets that are
    // already gone.
    s.window = nullptr;
    s.view = nullptr;
    mainQueue().post(s.alive.guard([&s] { s.owner->fail(Canceled, "the sign-in window went away"); }));
  }

  static gboolean onTimeout(gpointer data) {
    auto& s = *static_cast<Sign*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so the id is forgotten first; the destructor
    // would otherwise try to remove a source that no longer exists.
    s.timeout = 0;
    mainQueue().post(s.alive.guard([&s] { s.owner->fail(Failed, "the sign-in timed out"); }));
    return G_SOURCE_REMOVE;
  }

  // Before the body is read: a form over the cap, or of a length not given
  // up front, is answered at once and its connection closed, unread.
  // libsoup would read the whole body before answering a status set here,
  // so the connection is taken from it.
  static void onHeaders(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
    // A request with no body counts as sized, with length 0, so a plain GET passes here and gets
    // its 405 from onCallback. A chunked post is not sized and gets 411; a declared length one
    // byte over the cap gets 413.
    const bool sized = encoding == SOUP_ENCODING_CONTENT_LENGTH || encoding == SOUP_ENCODING_NONE;
    if (sized && soup_message_headers_get_content_length(headers) <= static_cast<goffset>(oidc::kMaxFormBytes)) return;
    log("the sign-in listener turned away a post over " + std::to_string(oidc::kMaxFormBytes) +
        " bytes or without a length, unread");
    const std::string answer = std::string("HTTP/1.1 ") + (sized ? "413 Request Entity Too Large" : "411 Length Required") +
                               "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    // Stealing the connection makes it ours to write to, close and release; libsoup does nothing
    // more with this message.
    auto connection = GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(msg));
    if (!connection) return;
    gsize written = 0;
    g_output_stream_write_all(g_io_stream_get_output_stream(connection.get()), answer.data(), answer.size(), &written,
                              nullptr, nullptr);
    g_io_stream_close(connection.get(), nullptr, nullptr);
  }

  static void onCallback(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
    auto& s = *static_cast<Sign*>(data);
    auto refuse = [msg](guint status) { soup_server_message_set_status(msg, status, nullptr); };
    if (g_strcmp0(soup_server_message_get_method(msg), "POST") != 0) return refuse(405);
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    // Checks the bytes that actually arrived against the same cap as onHeaders, before they are
    // parsed.
    if (static_cast<std::size_t>(body->length) > oidc::kMaxFormBytes) return refuse(413);
    auto callback = oidc::parseCallback(std::string_view(body->data ? body->data : "", body->length));
    // Only the answer to this sign-in counts; anything else posted here is turned away.
    if (!callback || callback->state != s.state || s.posted) {
      log("the sign-in listener turned away a post that is not the provider's answer");
      return refuse(400);
    }
    // Set before anything else happens, so a second post with the right state gets 400 while the
    // first is being worked on.
    s.posted = true;
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kDonePage,
                                     std::char_traits<char>::length(kDonePage));
    traceSignIn("answered", {{"outcome", callback->code ? "code" : "error"}});
    // Reads the callback before it is moved into the task below. An error answer gets no progress
    // view, since the window closes on the next turn.
    if (callback->code) showProgress(s);
    // Posted because answered may end the sign-in, which would destroy the server inside its own
    // handler.
    mainQueue().post(s.alive.guard([&s, c = std::move(*callback)] { answered(s, c); }));
  }

  // Expects a callback with either a code or an error: without a code the error is read unchecked.
  static void answered(Sign& s, const oidc::Callback& c) {
    if (!c.code) {
      const int code = oidc::authorizationErrorFor(*c.error);
      // The provider's text is cut to 64 characters before it reaches the log and the delegate.
      return s.owner->fail(code, "the sign-in provider answered " + c.error->substr(0, 64));
    }
    s.code = *c.code;
    if (c.user) {
      s.user = oidc::parseUser(*c.user);
      if (!s.user) log("the sign-in provider's user field is not a JSON object; name and e-mail left out");
    }
    auto url = URL::parse(s.discovery.tokenEndpoint);
    if (!url) return s.owner->fail(InvalidResponse, "the token endpoint is not an address");
    http::Request request;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    // The redirect address must be the very one sent in the first request, and the verifier the
    // one its challenge came from, or the provider rejects the code.
    request.body = oidc::formBody({{"grant_type", "authorization_code"},
                                   {"code", s.code},
                                   {"redirect_uri", s.redirectUri},
                                   {"client_id", s.owner->options_.clientId},
                                   {"code_verifier", s.verifier}});
    request.timeoutSeconds = 30;
    s.task = s.owner->http_.send(std::move(request), s.alive.guard([&s](Result<http::Response> r) {
      s.task = {};
      if (!r) return s.owner->fail(Failed, "cannot reach the token endpoint: " + r.error().describe());
      // The body is read before the status: a provider that refuses the code usually answers 400
      // with a JSON error, and that name maps to a better code than the bare status would.
      auto answer = oidc::parseTokenAnswer(r.value().body);
      if (!answer) return s.owner->fail(answer.error().code, answer.error().message);
      if (answer.value().error)
        return s.owner->fail(oidc::authorizationErrorFor(*answer.value().error),
                             "the token endpoint answered " + answer.value().error->substr(0, 64));
      if (r.value().status != 200)
        return s.owner->fail(Failed, "the token endpoint answered " + std::to_string(r.value().status));
      s.idToken = *answer.value().idToken;
      // A missing access token is kept as an empty string, which fetchUserInfo takes as a reason
      // not to ask.
      s.accessToken = answer.value().accessToken.value_or("");
      fetchKeys(s);
    }));
  }

  // No credential is built until the identity token has been verified against these keys and the
  // expected issuer, client, nonce and time.
  static void fetchKeys(Sign& s) {
    getJson(s, s.discovery.jwksUri, InvalidResponse, "the provider's keys", [](Sign& sign, const std::string& keys) {
      oidc::Expectations expected{sign.discovery.issuer, sign.owner->options_.clientId, sign.nonce, unixNow(), 60};
      auto verified = oidc::verifyIdentityToken(sign.idToken, keys, expected);
      if (!verified) return sign.owner->fail(verified.error().code, verified.error().message);
      auth::AppleIDCredential credential;
      credential.user = verified.value().subject;
      if (sign.user) withDetails(credential, *sign.user);
      credential.identityToken = sign.idToken;
      credential.authorizationCode = sign.code;
      // Many providers keep e-mail and name out of the token and give them at their userinfo endpoint.
      const bool emailKnown = verified.value().email || (sign.user && sign.user->email);
      if (emailKnown || !sign.discovery.userinfoEndpoint) return sign.owner->succeed(std::move(credential));
      fetchUserInfo(sign, std::move(credential));
    });
  }

  static void withDetails(auth::AppleIDCredential& credential, const oidc::UserDetails& user) {
    // Overwrites the e-mail even with nothing, which loses none from the user field because
    // userinfo is asked only when that field had no e-mail. The name is replaced only if at least
    // one part is present.
    credential.email = user.email;
    if (user.givenName || user.familyName)
      credential.fullName = auth::PersonNameComponents{user.givenName, user.familyName};
  }

  // A userinfo answer that does not come never fails the sign-in: the credential goes without e-mail and name.
  static void fetchUserInfo(Sign& s, auth::AppleIDCredential credential) {
    auto url = URL::parse(*s.discovery.userinfoEndpoint);
    if (!url || s.accessToken.empty()) {
      log(std::string("the sign-in provider's userinfo endpoint was not asked: ") +
          (url ? "no access token" : "not an address") + "; e-mail and name left out");
      return s.owner->succeed(std::move(credential));
    }
    http::Request request;
    request.url = *url;
    request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + s.accessToken}};
    request.timeoutSeconds = 30;
    // The credential travels inside the callback, which is mutable so that it can be filled in and
    // then moved out. If the Sign ends first, the guard drops the callback and the credential with
    // it.
    s.task = s.owner->http_.send(
        std::move(request), s.alive.guard([&s, credential = std::move(credential)](Result<http::Response> r) mutable {
          s.task = {};
          std::optional<oidc::UserDetails> details;
          if (!r)
            log("cannot fetch the sign-in provider's userinfo: " + r.error().describe() + "; e-mail and name left out");
          else if (r.value().status != 200)
            log("the sign-in provider's userinfo answered " + std::to_string(r.value().status) +
                "; e-mail and name left out");
          else if (!(details = oidc::parseUserInfo(r.value().body, credential.user)))
            log("the sign-in provider's userinfo is not a JSON object for this user; e-mail and name left out");
          // Stays empty on each of the logged branches above, so the credential then goes out as
          // it came.
          if (details) withDetails(credential, *details);
          s.owner->succeed(std::move(credential));
        }));
  }
};

GtkAppleIDAuthorizer::GtkAppleIDAuthorizer(GtkAppleIDOptions options, http::HttpClient& http, WebKitSession& webKit)
    : options_(std::move(options)), http_(http), webKit_(webKit) {}

// Ends an open sign-in while the other members still exist; the delegate is not called.
GtkAppleIDAuthorizer::~GtkAppleIDAuthorizer() { sign_.reset(); }

GtkWindow* GtkAppleIDAuthorizer::window() const { return sign_ ? sign_->window : nullptr; }

void GtkAppleIDAuthorizer::performRequest(const auth::AuthorizationRequest& request,
                                          auth::AuthorizationControllerDelegate* delegate,
                                          auth::AuthorizationPresentationContextProvider* presentation) {
  // The new request's delegate and presentation are dropped here: only the first caller gets an
  // answer.
  if (sign_) {
    // One sign-in at a time: the open one comes to the front.
    if (sign_->window) gtk_window_present(sign_->window);
    traceSignIn("raised");
    return;
  }
  if (!delegate) return;
  presentation_ = presentation;
  sign_ = std::make_unique<Sign>();
  Sign& s = *sign_;
  s.owner = this;
  s.delegate = delegate;
  s.scope = "openid";
  // A request for both name and e-mail gives "openid name email"; with no scopes it stays
  // "openid".
  for (auth::Scope scope : request.requestedScopes) s.scope += scope == auth::Scope::FullName ? " name" : " email";
  s.state = oidc::randomToken();
  s.nonce = oidc::randomToken();
  s.verifier = oidc::randomToken();
  // Checked after the Sign exists, because answer needs its delegate to report the failure.
  if (options_.provider.empty() || options_.clientId.empty())
    return fail(NotHandled, "no sign-in provider is set (--apple-id-provider, --apple-id-client)");
  // Held between one second and one hour: 0.2 becomes 1000 ms and 7200 becomes 3600000 ms. The
  // timer covers the whole sign-in, from discovery to the last fetch.
  const double ms = std::clamp(options_.timeoutSeconds, 1.0, 3600.0) * 1000;
  s.timeout = g_timeout_add(static_cast<guint>(std::lround(ms)), &SignSteps::onTimeout, &s);
  SignSteps::start(s);
}

void GtkAppleIDAuthorizer::cancelAll() {
  sign_.reset();
  presentation_ = nullptr;
  // A new guard object also drops an answer that was already queued but not yet delivered, so the
  // delegate hears nothing after this call.
  liveness_ = std::make_unique<Liveness>();
}

void GtkAppleIDAuthorizer::answer(std::function<void(auth::AuthorizationControllerDelegate&)> call) {
  if (!sign_) return;
  // Copied out first, since the Sign that holds it is destroyed below.
  auth::AuthorizationControllerDelegate* delegate = sign_->delegate;
  presentation_ = nullptr;
  // The window, the listener and any exchange go now; the answer comes on the next turn of the queue.
  sign_.reset();
  // Guarded by the authorizer's own liveness, as the Sign's guard has just gone. With sign_
  // already empty, the delegate may start a new sign-in from inside its callback.
  mainQueue().post(liveness_->guard([delegate, call = std::move(call)] { call(*delegate); }));
}

void GtkAppleIDAuthorizer::fail(int code, const std::string& why) {
  log("Apple ID sign-in failed (" + std::to_string(code) + "): " + why);
  traceSignIn("ended", {{"code", code}});
  // The error takes its own copy of the text, as the task runs after the step that wrote it has
  // returned.
  answer([error = Error{ErrorDomain::Authorization, code, why}](auth::AuthorizationControllerDelegate& d) {
    d.didCompleteWithError(error);
  });
}

void GtkAppleIDAuthorizer::succeed(auth::AppleIDCredential credential) {
  // Traced before the credential is moved into the task. The flag says only whether an e-mail came
  // with it.
  traceSignIn("ended", {{"code", 0}, {"firstAuthorization", credential.email.has_value()}});
  answer([credential = std::move(credential)](auth::AuthorizationControllerDelegate& d) {
    d.didCompleteWithAuthorization(auth::Credential{credential});
  });
}

}  // namespace platform::gtk
