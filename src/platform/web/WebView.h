#pragma once
#include <memory>
#include <optional>

#include "platform/ui/View.h"
#include "platform/web/WebEngine.h"
#include "platform/web/WebViewDelegates.h"

namespace platform::web {

// A web view. It traces every navigation, decision, load and dialog, so
// that both backends leave the same record. Every completion it hands to
// the delegates runs at most once; one that is dropped gives the safe
// answer: cancel, false, "".
class WebView : private WebEngineClient, public ui::View {
 public:
  WebView(const Rect& frame, WebViewConfiguration configuration);
  ~WebView() override;

  const WebViewConfiguration& configuration() const { return configuration_; }
  // Delegates are not owned; the owner clears them before it goes.
  void setNavigationDelegate(NavigationDelegate* d) { navigationDelegate_ = d; }
  void setUIDelegate(UIDelegate* d) { uiDelegate_ = d; }
  NavigationDelegate* navigationDelegate() const { return navigationDelegate_; }
  UIDelegate* uiDelegate() const { return uiDelegate_; }

  // Loads the request in the main frame; returns the navigation it starts.
  void load(const URLRequest& request);
  // The completion runs once: with the page's answer, or with no value and
  // a Cancelled error when the web view goes first.
  void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion = {});
  // The main frame's committed address; see WebEngine.
  std::optional<URL> url() const;
  // The main-frame load under way; see WebEngine.
  std::optional<URL> provisionalURL() const;
  bool isLoading() const { return loading_; }

  void setAllowsBackForwardNavigationGestures(bool allow);
  bool allowsBackForwardNavigationGestures() const { return backForwardGestures_; }
  void setScrollInsets(const EdgeInsets& insets, bool bounces);

  WebEngine& engine() { return *engine_; }

 private:
  void engineDecidePolicy(const NavigationAction& action, PolicyHandler handler) override;
  void engineDidStartProvisional(const Navigation& nav) override;
  void engineDidCommit(const Navigation& nav) override;
  void engineDidFinish(const Navigation& nav) override;
  void engineDidFail(const Navigation& nav, const Error& error, bool afterCommit) override;
  void engineCreateWebView(const NavigationAction& action) override;
  void engineReloadWithNothingShown() override;
  void engineAlert(const std::string& message, const FrameInfo& frame, std::function<void()> done) override;
  void engineConfirm(const std::string& message, const FrameInfo& frame, std::function<void(bool)> done) override;
  void enginePrompt(const std::string& prompt, const std::string& defaultText, const FrameInfo& frame,
                    std::function<void(std::optional<std::string>)> done) override;
  void traceLoad(const char* phase, const Navigation& nav, const Error* error = nullptr);

  WebViewConfiguration configuration_;
  WebEngine* engine_;  // owned by View as its peer
  NavigationDelegate* navigationDelegate_ = nullptr;
  UIDelegate* uiDelegate_ = nullptr;
  bool loading_ = false, backForwardGestures_ = false;
};

}  // namespace platform::web
