#pragma once
// The backend side of a web view: the real engine (WebKitGTK) or the
// headless script. It reports what the page does through WebEngineClient.
#include <functional>
#include <optional>
#include <string>

#include "platform/Result.h"
#include "platform/Value.h"
#include "platform/ui/ViewPeer.h"
#include "platform/web/Navigation.h"
#include "platform/web/WebViewConfiguration.h"

namespace platform::web {

using JavaScriptCompletion = std::function<void(OptionalValue result, std::optional<Error> error)>;
// The engine's side of a decision: only the policy matters to it.
using PolicyHandler = std::function<void(NavigationActionPolicy)>;

// Called by the engine, on the main queue. The engine hands out each
// completion once; the web view makes sure it runs at most once and that a
// dropped one gives the safe answer.
class WebEngineClient {
 public:
  virtual ~WebEngineClient() = default;
  virtual void engineDecidePolicy(const NavigationAction& action, PolicyHandler handler) = 0;
  virtual void engineDidStartProvisional(const Navigation& nav) = 0;
  virtual void engineDidCommit(const Navigation& nav) = 0;
  virtual void engineDidFinish(const Navigation& nav) = 0;
  virtual void engineDidFail(const Navigation& nav, const Error& error, bool afterCommit) = 0;
  virtual void engineCreateWebView(const NavigationAction& action) = 0;
  // The user asked to reload (a key) while no page has committed: the engine has nothing to reload.
  virtual void engineReloadWithNothingShown() {}
  virtual void engineAlert(const std::string& message, const FrameInfo& frame, std::function<void()> done) = 0;
  virtual void engineConfirm(const std::string& message, const FrameInfo& frame, std::function<void(bool)> done) = 0;
  virtual void enginePrompt(const std::string& prompt, const std::string& defaultText, const FrameInfo& frame,
                            std::function<void(std::optional<std::string>)> done) = 0;
};

class WebEngine : public ui::ViewPeer {
 public:
  // Starts a main-frame load of the request, headers as given.
  virtual void load(const URLRequest& request) = 0;
  virtual void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) = 0;
  // The address the main frame shows: its last committed load (or a
  // same-page change of it); nullopt before the first commit.
  virtual std::optional<URL> url() const = 0;
  // The address of the main-frame load under way, from its start until it
  // commits or fails (after redirects, the latest); nullopt otherwise.
  virtual std::optional<URL> provisionalURL() const = 0;
  virtual void setAllowsBackForwardNavigationGestures(bool allow) = 0;
  // Content insets of the scroll view and its bouncing.
  virtual void setScrollInsets(const EdgeInsets& insets, bool bounces) = 0;
};

}  // namespace platform::web
