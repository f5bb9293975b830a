#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/web/Navigation.h"
#include "platform/web/WebViewConfiguration.h"

namespace platform::web {

class WebView;

// Navigation callbacks, on the main queue.
class NavigationDelegate {
 public:
  virtual ~NavigationDelegate() = default;
  // Must call the handler exactly once. Without a delegate every navigation is allowed.
  virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                               DecisionHandler decisionHandler) = 0;
  virtual void didStartProvisionalNavigation(WebView&, const Navigation&) {}
  virtual void didCommitNavigation(WebView&, const Navigation&) {}
  virtual void didFinishNavigation(WebView&, const Navigation&) {}
  // A failure after the navigation committed.
  virtual void didFailNavigation(WebView&, const Navigation&, const Error&) {}
  // A failure before commit (unreachable address, refused certificate).
  virtual void didFailProvisionalNavigation(WebView&, const Navigation&, const Error&) {}
  // The user asked to reload while no page has committed (the start page
  // failed): there is nothing for the engine to reload, the owner may try.
  virtual void reloadWithNothingShown(WebView&) {}
};

// The page's requests for windows and JavaScript dialogs, on the main queue.
// Each completion must be called exactly once.
class UIDelegate {
 public:
  virtual ~UIDelegate() = default;
  // Returns a new web view to open the window in, or nullptr for none.
  virtual std::shared_ptr<WebView> createWebView(WebView&, const WebViewConfiguration&, const NavigationAction&,
                                                 const WindowFeatures&) {
    return nullptr;
  }
  virtual void runJavaScriptAlertPanel(WebView&, const std::string& /*message*/, const FrameInfo&,
                                       std::function<void()> completion) {
    completion();
  }
  virtual void runJavaScriptConfirmPanel(WebView&, const std::string& /*message*/, const FrameInfo&,
                                         std::function<void(bool)> completion) {
    completion(false);
  }
  virtual void runJavaScriptTextInputPanel(WebView&, const std::string& /*prompt*/, const std::string& /*defaultText*/,
                                           const FrameInfo&, std::function<void(std::optional<std::string>)> completion) {
    completion(std::nullopt);
  }
};

}  // namespace platform::web
