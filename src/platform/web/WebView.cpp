#include "platform/web/WebView.h"

#include <cassert>

#include "platform/Platform.h"
#include "platform/ui/UiBackend.h"

namespace platform::web {
namespace {

std::unique_ptr<ui::ViewPeer> makeEngine(const WebViewConfiguration& config, WebEngineClient& client) {
  ui::UiBackend* b = ui::backend();
  assert(b && "a web view needs a backend");
  return b->makeWebEngine(config, client);
}

nlohmann::json headersJson(const URLRequest& request) {
  auto out = nlohmann::json::array();
  for (const auto& [name, value] : request.headers) out.push_back({name, value});
  return out;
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
  return "other";
}

ProcessPool::ProcessPool() {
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
  trace().emit("request", {{"url", request.url.absoluteString()},
                           {"method", request.method},
                           {"timeout", request.timeoutSeconds},
                           {"headers", headersJson(request)}});
  engine_->load(request);

}

void WebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
  trace().emit("script", {{"script", script}});
  engine_->evaluateJavaScript(script, [completion = std::move(completion)](OptionalValue result, std::optional<Error> error) {
    if (completion) completion(std::move(result), std::move(error));
  });
}

std::optional<URL> WebView::url() const { return engine_->url(); }

void WebView::setAllowsBackForwardNavigationGestures(bool allow) {
  backForwardGestures_ = allow;
  engine_->setAllowsBackForwardNavigationGestures(allow);
}

void WebView::setScrollInsets(const EdgeInsets& insets, bool bounces) { engine_->setScrollInsets(insets, bounces); }

void WebView::engineDecidePolicy(const NavigationAction& action, DecisionHandler handler) {
  auto self = std::static_pointer_cast<WebView>(shared_from_this());
  // The decision is traced and forwarded once, however often a delegate calls.
  auto once = [self, action, handler = std::move(handler), done = false](NavigationActionPolicy policy) mutable {
    if (done) return;
    done = true;
    trace().emit("decision", {{"url", action.request.url.absoluteString()},
                                    {"policy", policy == NavigationActionPolicy::Allow ? "allow" : "cancel"}});
    handler(policy);
  };
  trace().emit("navigation", {{"url", action.request.url.absoluteString()},
                              {"type", name(action.navigationType)},
                              {"mainFrame", action.targetFrame ? nlohmann::json(action.targetFrame->isMainFrame)
                                                               : nlohmann::json(nullptr)}});
  if (navigationDelegate_) navigationDelegate_->decidePolicyForNavigationAction(*this, action, once);
  else once(NavigationActionPolicy::Allow);
}

void WebView::traceLoad(const char* phase, const Navigation& nav) {
  auto u = url();
  trace().emit("load", {{"phase", phase}, {"url", u ? u->absoluteString() : ""}, {"navigation", nav.id}});
}

void WebView::engineDidStartProvisional(const Navigation& nav) {
  loading_ = true;
  traceLoad("started", nav);
  if (navigationDelegate_) navigationDelegate_->didStartProvisionalNavigation(*this, nav);
}

void WebView::engineDidCommit(const Navigation& nav) {
  traceLoad("committed", nav);
  if (navigationDelegate_) navigationDelegate_->didCommitNavigation(*this, nav);
}

void WebView::engineDidFinish(const Navigation& nav) {
  loading_ = false;
  traceLoad("finished", nav);
  if (navigationDelegate_) navigationDelegate_->didFinishNavigation(*this, nav);
}

void WebView::engineDidFail(const Navigation& nav, const Error& error, bool afterCommit) {
  loading_ = false;
  auto u = url();
  trace().emit("load", {{"phase", afterCommit ? "failed" : "failedProvisional"},
                        {"url", u ? u->absoluteString() : ""},
                        {"navigation", nav.id},
                        {"error", error.message}});
  if (!navigationDelegate_) return;
  if (afterCommit) navigationDelegate_->didFailNavigation(*this, nav, error);
  else navigationDelegate_->didFailProvisionalNavigation(*this, nav, error);
}

void WebView::engineCreateWebView(const NavigationAction& action) {
  trace().emit("window", {{"url", action.request.url.absoluteString()}});
  if (uiDelegate_) uiDelegate_->createWebView(*this, configuration_, action, WindowFeatures{});
}

void WebView::engineAlert(const std::string& message, const FrameInfo& frame, std::function<void()> done) {
  trace().emit("alert", {{"kind", "alert"}, {"message", message}});
  if (uiDelegate_) uiDelegate_->runJavaScriptAlertPanel(*this, message, frame, std::move(done));
  else done();
}

void WebView::engineConfirm(const std::string& message, const FrameInfo& frame, std::function<void(bool)> done) {
  trace().emit("alert", {{"kind", "confirm"}, {"message", message}});
  if (uiDelegate_) uiDelegate_->runJavaScriptConfirmPanel(*this, message, frame, std::move(done));
  else done(false);
}

void WebView::enginePrompt(const std::string& prompt, const std::string& defaultText, const FrameInfo& frame,
                           std::function<void(std::optional<std::string>)> done) {
  trace().emit("alert", {{"kind", "prompt"}, {"message", prompt}});
  if (uiDelegate_) uiDelegate_->runJavaScriptTextInputPanel(*this, prompt, defaultText, frame, std::move(done));
  else done(std::nullopt);
}

}  // namespace platform::web
