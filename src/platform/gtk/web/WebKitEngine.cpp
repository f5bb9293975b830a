#include "platform/gtk/web/WebKitEngine.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/CappedJson.h"
#include "platform/Log.h"
#include "platform/web/OnceCompletion.h"

namespace platform::gtk {
namespace {

using namespace url_error;

Error webError(const GError* e) {
  if (!e) return Error::url(Unknown, "unknown error");
  int code = Unknown;
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_CANCELLED: code = Cancelled; break;
      case G_IO_ERROR_TIMED_OUT: code = TimedOut; break;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE: code = CannotConnectToHost; break;
      case G_IO_ERROR_NETWORK_UNREACHABLE: code = NotConnectedToInternet; break;
      default: break;
    }
  } else if (e->domain == G_RESOLVER_ERROR) {
    code = CannotFindHost;
  } else if (e->domain == G_TLS_ERROR) {
    code = ServerCertificateUntrusted;
  } else if (e->domain == WEBKIT_NETWORK_ERROR) {
    if (e->code == WEBKIT_NETWORK_ERROR_CANCELLED) code = Cancelled;
  } else if (e->domain == WEBKIT_POLICY_ERROR) {
    if (e->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) code = FrameLoadInterruptedByPolicyChange;
    if (e->code == WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT) code = CannotUseRestrictedPort;
  }
  return Error::url(code, e->message ? e->message : "unknown error");
}

web::NavigationType navigationType(WebKitNavigationType t) {
  switch (t) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return web::NavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return web::NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return web::NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return web::NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return web::NavigationType::FormResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER: return web::NavigationType::Other;
  }
  return web::NavigationType::Other;
}

std::optional<URL> parseUri(const char* uri) {
  if (!uri || !*uri) return std::nullopt;
  return URL::parse(uri);
}

// The action as the application sees it; nullopt when WebKit's address is not one we can parse.
std::optional<web::NavigationAction> actionOf(WebKitNavigationAction* a, web::Frame frame) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(a);
  auto url = parseUri(webkit_uri_request_get_uri(request));
  if (!url) return std::nullopt;
  web::NavigationAction action{web::URLRequest(*url), frame,
                               navigationType(webkit_navigation_action_get_navigation_type(a))};
  if (const char* method = webkit_uri_request_get_http_method(request)) action.request.method = method;
  return action;
}


// The phone joins a header added twice into one field; WebKit would keep only the last value.
std::vector<std::pair<std::string, std::string>> joinedHeaders(const web::URLRequest& request) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& header : request.headers) {
    const std::string& name = header.first;
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const auto& h) { return g_ascii_strcasecmp(h.first.c_str(), name.c_str()) == 0; });
    if (same == out.end()) out.push_back(header);
    else same->second += ", " + header.second;
  }
  return out;
}

// A script dialog kept open until the application answers. An answer
// given while WebKit is still emitting the signal only sets the result:
// WebKit closes the dialog itself when the emission ends, and closing it
// earlier pulls it from under WebKit.
struct HeldDialog {
  WebKitScriptDialog* dialog;
  bool inSignal = true, answered = false;
  explicit HeldDialog(WebKitScriptDialog* d) : dialog(webkit_script_dialog_ref(d)) {}
  ~HeldDialog() { finish(); }
  HeldDialog(const HeldDialog&) = delete;
  HeldDialog& operator=(const HeldDialog&) = delete;

  template <typename SetResult>
  void answer(SetResult setResult) {
    if (answered) return;
    answered = true;
    setResult(dialog);
    finish();
  }
  void finish() {
    if (!dialog) return;
    if (!inSignal) webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(std::exchange(dialog, nullptr));
  }
};

struct Evaluation {
  web::JavaScriptCompletion completion;
};

}  // namespace

WebKitEngine::WebKitEngine(const web::WebViewConfiguration& configuration, web::WebEngineClient& client,
                           EngineHost& host)
    : client_(client),
      host_(host),
      settings_(host.webKit().newSettings()),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      token_(std::make_shared<Token>(Token{this})) {
  WebKitSettings* s = settings_.get();
  webkit_settings_set_enable_javascript(s, configuration.preferences.javaScriptEnabled);

  WebKitSession& webKit = host.webKit();
  const web::ProcessPool& pool = *configuration.processPool;
  // Related to the prewarmed view, the page starts in a web process that is already running.
  if (WebKitWebView* warm = webKit.takePrewarmed(pool, configuration.websiteDataStore))
    view_ = GObjectPtr<GtkWidget>::ref(
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", warm, "settings", s, nullptr)));
  else
    view_ = GObjectPtr<GtkWidget>::ref(GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webKit.context(pool), "network-session",
                     webKit.networkSession(configuration.websiteDataStore), "settings", s, nullptr)));
  view_widget::setContent(box_.get(), view_.get());
  frameReports_ = std::make_unique<FrameReports>(webView(), webKit.webExtensionsDir());
  commands_ = std::make_unique<CommandNavigations>(webView(), configuration.commandSchemes);

  GObject* v = G_OBJECT(view_.get());
  g_signal_connect(v, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(v, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(v, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(v, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), this);
  g_signal_connect(v, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(v, "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(v, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  g_signal_connect(v, "notify::uri", G_CALLBACK(onUriChanged), this);
  addNavigationInput();
}

void WebKitEngine::addNavigationInput() {
  // Twice: before the web view sees the key (WebKit takes every key for the
  // page and hands back only some), and for the whole window when the focus
  // is elsewhere (a card's button, or nothing). The command itself checks
  // that the page is reachable.
  for (const bool wholeWindow : {false, true}) {
    GtkEventController* keys = gtk_shortcut_controller_new();
    if (wholeWindow) gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_GLOBAL);
    else gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    const std::pair<const char*, Command> bindings[] = {
        {"<Alt>Left", Command::Back},     {"<Alt>KP_Left", Command::Back},     {"Back", Command::Back},
        {"<Alt>Right", Command::Forward}, {"<Alt>KP_Right", Command::Forward}, {"Forward", Command::Forward},
        {"F5", Command::Reload},          {"<Control>r", Command::Reload},     {"Reload", Command::Reload},
    };
    for (const auto& [accelerator, command] : bindings) {
      GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(accelerator);
      if (!trigger) continue;
      GtkShortcut* shortcut = gtk_shortcut_new(trigger, gtk_callback_action_new(onShortcut, this, nullptr));
      gtk_shortcut_set_arguments(shortcut, g_variant_new_int32(static_cast<int>(command)));
      gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys), shortcut);
    }
    gtk_widget_add_controller(box_.get(), keys);
  }

  // The mouse's side buttons, before WebKit hands them to the page as clicks.
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed", G_CALLBACK(onMousePressed), this);
  gtk_widget_add_controller(view_.get(), GTK_EVENT_CONTROLLER(click));
}

gboolean WebKitEngine::onShortcut(GtkWidget*, GVariant* command, gpointer data) {
  return static_cast<WebKitEngine*>(data)->run(static_cast<Command>(g_variant_get_int32(command))) ? TRUE : FALSE;
}

void WebKitEngine::onMousePressed(GtkGestureClick* gesture, int, double, double, gpointer data) {
  const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
  if (button != 8 && button != 9) return;  // X11 and Wayland number the side buttons so
  auto* self = static_cast<WebKitEngine*>(data);
  if (self->run(button == 8 ? Command::Back : Command::Forward))
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

bool WebKitEngine::run(Command command) {
  // Not under a modal alert or card, nor in a view that cannot be seen.
  if (!gtk_widget_is_drawable(box_.get())) return false;
  for (GtkWidget* w = box_.get(); w; w = gtk_widget_get_parent(w))
    if (!gtk_widget_get_can_target(w)) return false;
  WebKitWebView* view = webView();
  switch (command) {
    case Command::Back:
      if (!webkit_web_view_can_go_back(view)) return false;
      webkit_web_view_go_back(view);
      return true;
    case Command::Forward:
      if (!webkit_web_view_can_go_forward(view)) return false;
      webkit_web_view_go_forward(view);
      return true;
    case Command::Reload:
      if (committed_) webkit_web_view_reload(view);
      else client_.engineReloadWithNothingShown();
      return true;
  }
  return false;
}

WebKitEngine::~WebKitEngine() {
  token_->engine = nullptr;
  g_cancellable_cancel(cancellable_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  // The page stops with its view; nothing it does reaches us any more.
  webkit_web_view_stop_loading(webView());
}

void WebKitEngine::load(const web::URLRequest& request) {
  // WebKit has no per-request time-out or cache policy, and loads only GET here.
  if (request.method != "GET") log("web view: only GET loads are possible, loading " + request.method + " as GET");
  const std::string address = request.url.absoluteString();
  GObjectPtr<WebKitURIRequest> r = GObjectPtr<WebKitURIRequest>::adopt(webkit_uri_request_new(address.c_str()));
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r.get()))
    for (const auto& [name, value] : joinedHeaders(request))
      soup_message_headers_append(headers, name.c_str(), value.c_str());
  ownLoads_.push_back(address);
  webkit_web_view_load_request(webView(), r.get());
}

std::optional<URL> WebKitEngine::url() const { return committed_; }

std::optional<URL> WebKitEngine::provisionalURL() const { return load_ && !load_->committed ? provisional_ : std::nullopt; }

void WebKitEngine::setAllowsBackForwardNavigationGestures(bool allow) {
  webkit_settings_set_enable_back_forward_navigation_gestures(settings_.get(), allow);
}

void WebKitEngine::evaluateJavaScript(const std::string& script, web::JavaScriptCompletion completion) {
  // Dropped unanswered when the engine goes first (the cancellable ends the
  // call): the web view's completion then gives its safe answer.
  auto* evaluation = new Evaluation{std::move(completion)};
  webkit_web_view_evaluate_javascript(
      webView(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Evaluation> call(static_cast<Evaluation*>(data));
        GError* raw = nullptr;
        GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        GErrorPtr error(raw);
        if (!call->completion) return;
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (error) {
          call->completion(std::nullopt, Error{ErrorDomain::Platform, error->code, error->message});
          return;
        }
        if (!value || jsc_value_is_undefined(value.get()) || jsc_value_is_null(value.get())) {
          call->completion(std::nullopt, std::nullopt);
          return;
        }
        GCharPtr json(jsc_value_to_json(value.get(), 0));
        if (!json) {  // a function, a symbol: nothing a property list can hold
          call->completion(std::nullopt, std::nullopt);
          return;
        }
        const auto parsed = nlohmann::json::parse(json.get(), nullptr, false);
        call->completion(parsed.is_discarded() ? std::nullopt : json::toValue(parsed), std::nullopt);
      },
      evaluation);
}

// WebKit asks about subframe navigations too and does not say which frame
// a navigation is for. The one navigation known to be the main frame's is
// a load we started ourselves; a new window says so; the rest are Unknown.
web::Frame WebKitEngine::frameOf(WebKitNavigationAction* a, bool newWindow) {
  if (newWindow) return web::Frame::NewWindow;
  if (webkit_navigation_action_is_redirect(a) ||
      webkit_navigation_action_get_navigation_type(a) != WEBKIT_NAVIGATION_TYPE_OTHER)
    return web::Frame::Unknown;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  auto own = std::find(ownLoads_.begin(), ownLoads_.end(), uri ? uri : "");
  if (own == ownLoads_.end()) return web::Frame::Unknown;
  ownLoads_.erase(ownLoads_.begin(), own + 1);  // loads started before it were replaced
  return web::Frame::Main;
}

void WebKitEngine::decideNavigation(WebKitPolicyDecision* decision, bool newWindow) {
  WebKitNavigationAction* a =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto action = actionOf(a, frameOf(a, newWindow));
  if (!action) {
    log(std::string("web view: refused a navigation to an address that does not parse: ") +
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(a)));
    webkit_policy_decision_ignore(decision);
    return;
  }
  auto held = GObjectPtr<WebKitPolicyDecision>::ref(decision);
  std::weak_ptr<Token> token = token_;
  const URL target = action->request.url;
  // A handler dropped without an answer refuses the navigation.
  client_.engineDecidePolicy(
      *action, web::OnceCompletion<web::NavigationActionPolicy>(
                   [held, token, target, newWindow](web::NavigationActionPolicy policy) {
                     if (policy != web::NavigationActionPolicy::Allow) {
                       webkit_policy_decision_ignore(held.get());
                       return;
                     }
                     if (auto t = token.lock(); t && t->engine && !newWindow) t->engine->allowed_ = target;
                     webkit_policy_decision_use(held.get());
                   },
                   web::NavigationActionPolicy::Cancel));
}

// A command's target frame is known only at its response.
bool WebKitEngine::holdCommand(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* a =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // A copy: the request rebuilds the text it hands out at each call, so
  // actionOf's own reading of it frees what an earlier call returned.
  const char* text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
  if (!commands_->isCommand(text)) {
    commands_->otherNavigation();
    return false;
  }
  std::string uri = text;
  auto action = actionOf(a, web::Frame::Unknown);
  if (!action) return false;  // refused as any address that does not parse
  commands_->hold(decision, std::move(uri), std::move(*action));
  return true;
}

// The response is refused already: the answer changes nothing in the page.
void WebKitEngine::decideCommand(const web::NavigationAction& action) {
  client_.engineDecidePolicy(action, web::OnceCompletion<web::NavigationActionPolicy>(
                                         [](web::NavigationActionPolicy) {}, web::NavigationActionPolicy::Cancel));
}

gboolean WebKitEngine::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  auto* self = static_cast<WebKitEngine*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      if (self->holdCommand(decision)) return TRUE;
      self->decideNavigation(decision, false);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      self->decideNavigation(decision, true);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (auto command = self->commands_->answer(response)) {
        self->decideCommand(*command);
        return TRUE;
      }
      // After redirects, this is where the main frame's address is known.
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) && self->load_ &&
          !self->load_->committed)
        if (auto u = parseUri(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response))))
          self->provisional_ = u;
      return FALSE;  // the default: show what can be shown
    }
  }
  return FALSE;
}

void WebKitEngine::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebKitEngine*>(data);
  if (self->commands_->hidesLoadEvent(event)) return;
  switch (event) {
    case WEBKIT_LOAD_STARTED: {
      self->load_ = Load{self->nextNavigation_++};
      self->provisional_ = self->allowed_ ? self->allowed_ : parseUri(webkit_web_view_get_uri(view));
      self->allowed_.reset();
      self->client_.engineDidStartProvisional(web::Navigation{self->load_->id});
      return;
    }
    case WEBKIT_LOAD_REDIRECTED:
      // The active address is the redirect's target now.
      if (auto u = parseUri(webkit_web_view_get_uri(view)); u && self->load_) self->provisional_ = u;
      return;
    case WEBKIT_LOAD_COMMITTED: {
      if (!self->load_) self->load_ = Load{self->nextNavigation_++};
      self->load_->committed = true;
      // After redirects: the address the page came from.
      if (auto u = parseUri(webkit_web_view_get_uri(view))) self->committed_ = u;
      else if (self->provisional_) self->committed_ = self->provisional_;
      self->provisional_.reset();
      self->client_.engineDidCommit(web::Navigation{self->load_->id});
      return;
    }
    case WEBKIT_LOAD_FINISHED: {
      auto done = std::exchange(self->load_, std::nullopt);
      self->provisional_.reset();
      if (!done || done->failed) return;
      self->dropSnapshots();
      self->client_.engineDidFinish(web::Navigation{done->id});
      self->reportFinishedWhenShown();
      return;
    }
  }
}

// The backend's "loaded" is a page a person can see: the main screen made
// ahead loads its start page before it is on screen.
void WebKitEngine::reportFinishedWhenShown() {
  if (gtk_widget_get_mapped(view_.get())) return host_.mainFrameLoadFinished();
  if (finishedUnseen_ == 0) finishedUnseen_ = g_signal_connect(view_.get(), "map", G_CALLBACK(onMappedAfterLoad), this);
}

void WebKitEngine::onMappedAfterLoad(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<WebKitEngine*>(data);
  g_signal_handler_disconnect(widget, std::exchange(self->finishedUnseen_, 0));
  self->host_.mainFrameLoadFinished();
}

// With the swipe on, WebKit keeps a picture of every page in the history
// (about 1 MB each, up to its 100 entries) and has no limit we can set. The
// history restored from its own session state is the same list without
// them, and WebKit takes no picture of the page it restored on: the swipe
// still goes back and forward, showing the page's background while it moves.
void WebKitEngine::dropSnapshots() {
  if (!webkit_settings_get_enable_back_forward_navigation_gestures(settings_.get())) return;
  WebKitWebViewSessionState* state = webkit_web_view_get_session_state(webView());
  if (!state) return;
  webkit_web_view_restore_session_state(webView(), state);
  webkit_web_view_session_state_unref(state);
}

void WebKitEngine::fail(const Error& error, const char* failingUri) {
  if (!load_) load_ = Load{nextNavigation_++};
  if (load_->failed) return;
  load_->failed = true;
  // During the report the load under way has the address that failed.
  if (auto u = parseUri(failingUri); u && !load_->committed) provisional_ = u;
  EngineHost& host = host_;  // outlives this engine, which the report may destroy
  client_.engineDidFail(web::Navigation{load_->id}, error, load_->committed);
  host.mainFrameLoadFailed(error);
}

gboolean WebKitEngine::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  if (static_cast<WebKitEngine*>(data)->commands_->hidesLoadFailure()) return TRUE;
  static_cast<WebKitEngine*>(data)->fail(webError(error), uri);
  return TRUE;  // no built-in error page: the application decides what to show
}

gboolean WebKitEngine::onTlsFailed(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags flags,
                                   gpointer data) {
  auto* self = static_cast<WebKitEngine*>(data);
  log("web view: refused the certificate of " + std::string(uri ? uri : "") + " (flags " +
      std::to_string(static_cast<unsigned>(flags)) + ")");
  // There is no "load anyway": the load ends here, and load-failed does not follow.
  self->fail(Error::url(ServerCertificateUntrusted, "the server's certificate is not trusted"), uri);
  return TRUE;
}

GtkWidget* WebKitEngine::onCreate(WebKitWebView*, WebKitNavigationAction* a, gpointer data) {
  auto* self = static_cast<WebKitEngine*>(data);
  if (auto action = actionOf(a, web::Frame::NewWindow)) self->client_.engineCreateWebView(*action);
  return nullptr;  // never a second web view: the application opens the address where it wants
}

gboolean WebKitEngine::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<WebKitEngine*>(data);
  const std::string message = webkit_script_dialog_get_message(dialog) ? webkit_script_dialog_get_message(dialog) : "";
  const web::FrameInfo frame = self->frameReports_->frameOf(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: {
      auto held = std::make_shared<HeldDialog>(dialog);
      self->client_.engineAlert(message, frame, [held] { held->answer([](WebKitScriptDialog*) {}); });
      held->inSignal = false;
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
      auto held = std::make_shared<HeldDialog>(dialog);
      self->client_.engineConfirm(message, frame, [held](bool ok) {
        held->answer([ok](WebKitScriptDialog* d) { webkit_script_dialog_confirm_set_confirmed(d, ok); });
      });
      held->inSignal = false;
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      auto held = std::make_shared<HeldDialog>(dialog);
      const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
      self->client_.enginePrompt(message, def ? def : "", frame, [held](std::optional<std::string> text) {
        // Without a text the page's prompt() returns null, as when cancelled.
        held->answer([&text](WebKitScriptDialog* d) {
          if (text) webkit_script_dialog_prompt_set_text(d, text->c_str());
        });
      });
      held->inSignal = false;
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return FALSE;
  }
  return FALSE;
}

// Same-page changes (a fragment, the history API) move the address without
// a load. They never change the origin, which keeps out the active address
// WebKit shows for a load that is under way or failed before commit.
void WebKitEngine::onUriChanged(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitEngine*>(data);
  if (self->load_ || webkit_web_view_is_loading(self->webView()) || !self->committed_) return;
  auto u = parseUri(webkit_web_view_get_uri(self->webView()));
  if (u && u->sameOrigin(*self->committed_)) self->committed_ = u;
}

void WebKitEngine::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  log(std::string("web view: the web content process ") + why);
}

}  // namespace platform::gtk
