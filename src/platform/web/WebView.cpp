/*
 * Sits between the page engine and the application's delegates: calls go down to the engine, which
 * the View base holds as its peer, and the engine's callbacks come back through the privately
 * inherited client interface. Most callbacks write a trace line, then pass to the navigation or UI
 * delegate; where an answer is owed and no delegate is set, a default is given at once. Answers
 * return through OnceCompletion, so a delegate may keep one and answer later. The loading flag
 * follows the start, finish and fail callbacks alone.
 */
#include "platform/web/WebView.h"

#include <cassert>

#include "platform/Platform.h"
#include "platform/web/OnceCompletion.h"
#include "platform/ui/UiBackend.h"

namespace platform::web {
namespace {

// Runs while the View base is being built, before the constructor moves the configuration into its
// member, so the engine still reads it whole. The client's own members do not exist yet at this
// point. A UI backend must be installed first.
std::unique_ptr<ui::ViewPeer> makeEngine(const WebViewConfiguration& config, WebEngineClient& client) {
  ui::UiBackend* b = ui::backend();
  assert(b && "a web view needs a backend");
  return b->makeWebEngine(config, client);
}

nlohmann::json headersJson(const URLRequest& request) {
  // An array of pairs, not an object, keeps order and repeats: adding A twice gives
  // [["A","1"],["A","2"]]. No headers gives [], not null.
  auto out = nlohmann::json::array();
  for (const auto& [name, value] : request.headers) out.push_back({name, value});
  return out;
}

// A dialog's trace line: what it says and which frame and origin raised it.
nlohmann::json dialogJson(const char* kind, const std::string& message, const FrameInfo& frame) {
  // A frame without an origin is traced with a JSON null, which stays distinct from any origin
  // text.
  return {{"kind", kind},
          {"message", message},
          {"frame", name(frame.frame)},
          {"origin", frame.origin ? nlohmann::json(frame.origin->text()) : nlohmann::json()}};
}

}  // namespace

std::string name(NavigationType t) {
  switch (t) {
    case NavigationType::LinkActivated: return "linkActivated";
    case NavigationType::FormSubmitted: return "formSubmitted";
    case NavigationType::BackForward: return "backForward";
    case NavigationType::Reload: return "reload";
    case NavigationType::FormResubmitted: return "formResubmitted";
    case NavigationType::Other: return "other";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new one is left out.
  return "other";
}

std::string name(Frame f) {
  switch (f) {
    case Frame::Main: return "main";
    case Frame::Sub: return "sub";
    case Frame::Unknown: return "unknown";
    case Frame::NewWindow: return "newWindow";
  }
  return "unknown";
}

ProcessPool::ProcessPool() {
  // Shared by all pools in the process, so the first constructed gets 1 and the next 2.
  static std::uint64_t next = 1;
  id_ = next++;
}

// The engine becomes the view's peer; WebEngineClient is constructed first,
// so handing it to the engine here is sound.
WebView::WebView(const Rect& frame, WebViewConfiguration configuration)
    : View(ui::ViewKind::Web, makeEngine(configuration, *this), frame),
      configuration_(std::move(configuration)),
      engine_(static_cast<WebEngine*>(peer())) {}

WebView::~WebView() = default;

void WebView::load(const URLRequest& request) {
  // Traced before the engine is called, so this line precedes any that the load itself causes.
  trace().emit("request", {{"url", request.url.absoluteString()},
                           {"method", request.method},
                           {"timeout", request.timeoutSeconds},
                           {"headers", headersJson(request)}});
  engine_->load(request);

}

void WebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
  trace().emit("script", {{"script", script}});
  // If the engine drops every copy unanswered, the completion gets no value and the Cancelled
  // error. An empty completion, the default argument, is skipped by OnceCompletion.
  engine_->evaluateJavaScript(
      script, OnceCompletion<OptionalValue, std::optional<Error>>(
                  std::move(completion), std::nullopt,
                  Error::url(url_error::Cancelled, "the web view went away before the script answered")));
}

std::optional<URL> WebView::url() const { return engine_->url(); }
std::optional<URL> WebView::provisionalURL() const { return engine_->provisionalURL(); }

void WebView::setAllowsBackForwardNavigationGestures(bool allow) {
  // Kept here for the getter, as the engine interface offers only the setter.
  backForwardGestures_ = allow;
  engine_->setAllowsBackForwardNavigationGestures(allow);
}

void WebView::setScrollInsets(const EdgeInsets& insets, bool bounces) { engine_->setScrollInsets(insets, bounces); }

void WebView::engineDecidePolicy(const NavigationAction& action, PolicyHandler handler) {
  // Copied out because the decision may come after this call has returned, when `action` may be
  // gone.
  const std::string address = action.request.url.absoluteString();
  trace().emit("navigation",
               {{"url", address}, {"type", name(action.navigationType)}, {"frame", name(action.targetFrame)}});
  // Traced and forwarded once, however often a delegate calls; a dropped handler cancels.
  DecisionHandler once = OnceCompletion<Decision>(
      [address, handler = std::move(handler)](Decision d) {
        // Captures no `this`, so a late answer does not touch the view. The rule ends here in the
        // trace; a dropped handler, for example, leaves policy "cancel" with rule "dropped", and
        // the engine hears only the policy.
        trace().emit("decision", {{"url", address},
                                  {"policy", d.policy == NavigationActionPolicy::Allow ? "allow" : "cancel"},
                                  {"rule", d.rule}});
        if (handler) handler(d.policy);
      },
      Decision::cancel("dropped"));
  // The delegate gets a copy sharing one state with the local `once`, so a drop is noticed no
  // earlier than this function's return.
  if (navigationDelegate_) navigationDelegate_->decidePolicyForNavigationAction(*this, action, once);
  else once(Decision::allow("no-delegate"));
}

void WebView::traceLoad(const char* phase, const Navigation& nav, const Error* error) {
  auto under = provisionalURL();
  auto shown = url();
  // The load's own address: the one under way until it commits, then the committed one.
  const auto& own = under ? under : shown;
  // With page A shown and a load of B under way, `url` is B and `committed` is A; once B commits,
  // both are B. Before any commit, `committed` is null.
  nlohmann::json fields{{"phase", phase},
                        {"url", own ? own->absoluteString() : ""},
                        {"committed", shown ? nlohmann::json(shown->absoluteString()) : nlohmann::json(nullptr)},
                        {"navigation", nav.id}};
  if (error) fields["error"] = error->message;
  trace().emit("load", std::move(fields));
}

void WebView::engineDidStartProvisional(const Navigation& nav) {
  // Set before the delegate is called, so isLoading() is already true inside its callback.
  loading_ = true;
  traceLoad("started", nav);
  if (navigationDelegate_) navigationDelegate_->didStartProvisionalNavigation(*this, nav);
}

void WebView::engineDidCommit(const Navigation& nav) {
  traceLoad("committed", nav);
  if (navigationDelegate_) navigationDelegate_->didCommitNavigation(*this, nav);
}

void WebView::engineDidFinish(const Navigation& nav) {
  // Cleared first, so a delegate that starts another load from its callback does not have the flag
  // reset afterwards.
  loading_ = false;
  traceLoad("finished", nav);
  if (navigationDelegate_) navigationDelegate_->didFinishNavigation(*this, nav);
}

void WebView::engineDidFail(const Navigation& nav, const Error& error, bool afterCommit) {
  loading_ = false;
  // `afterCommit` picks both the trace phase and the delegate method, so the two agree.
  traceLoad(afterCommit ? "failed" : "failedProvisional", nav, &error);
  if (!navigationDelegate_) return;
  if (afterCommit) navigationDelegate_->didFailNavigation(*this, nav, error);
  else navigationDelegate_->didFailProvisionalNavigation(*this, nav, error);
}

void WebView::engineCreateWebView(const NavigationAction& action) {
  trace().emit("window", {{"url", action.request.url.absoluteString()}});
  if (uiDelegate_) uiDelegate_->createWebView(*this, configuration_, action, WindowFeatures{});
}

void WebView::engineReloadWithNothingShown() {
  if (navigationDelegate_) navigationDelegate_->reloadWithNothingShown(*this);
}

void WebView::engineAlert(const std::string& message, const FrameInfo& frame, std::function<void()> done) {
  trace().emit("alert", dialogJson("alert", message, frame));
  // There is no value to answer with, so dropping the completion simply runs `done`, as a call
  // would.
  std::function<void()> once = OnceCompletion<>(std::move(done));
  if (uiDelegate_) uiDelegate_->runJavaScriptAlertPanel(*this, message, frame, once);
  else once();
}

void WebView::engineConfirm(const std::string& message, const FrameInfo& frame, std::function<void(bool)> done) {
  trace().emit("alert", dialogJson("confirm", message, frame));
  std::function<void(bool)> once = OnceCompletion<bool>(std::move(done), false);
  // No delegate and a dropped completion both answer false.
  if (uiDelegate_) uiDelegate_->runJavaScriptConfirmPanel(*this, message, frame, once);
  else once(false);
}

void WebView::enginePrompt(const std::string& prompt, const std::string& defaultText, const FrameInfo& frame,
                           std::function<void(std::optional<std::string>)> done) {
  trace().emit("alert", dialogJson("prompt", prompt, frame));
  std::function<void(std::optional<std::string>)> once =
      OnceCompletion<std::optional<std::string>>(std::move(done), std::string());
  // The two fallbacks differ: a dropped completion answers with an empty string, while a missing
  // delegate answers with no string at all.
  if (uiDelegate_) uiDelegate_->runJavaScriptTextInputPanel(*this, prompt, defaultText, frame, once);
  else once(std::nullopt);
}

}  // namespace platform::web
