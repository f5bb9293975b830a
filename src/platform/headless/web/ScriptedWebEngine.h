#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Liveness.h"
#include "platform/web/WebEngine.h"

namespace platform::headless {

// The headless web view: no network and no pages. A load asks the policy
// like the real engine, and when allowed it is "received" (recorded in
// requests()) and runs started → committed → finished, each step its own
// main-queue task. Tests play the page: navigate(), alert(), the answers to
// evaluations. Simpler than the real thing: no redirects, no history, and
// a subframe navigation is only recorded. A navigation to a command scheme
// of the configuration says the frame the test gave it, and never loads.
// Every posted task and every completion it hands out checks that the
// engine still lives, so a web view may go with a load, a dialog or an
// evaluation pending.
class ScriptedWebEngine : public web::WebEngine {
 public:
  explicit ScriptedWebEngine(web::WebEngineClient& client, std::function<void()> onDestroyed = {})
      : client_(client), onDestroyed_(std::move(onDestroyed)) {}
  ~ScriptedWebEngine() override {
    if (onDestroyed_) onDestroyed_();
  }

  void setCommandSchemes(std::vector<std::string> schemes) { commandSchemes_ = std::move(schemes); }

  // WebEngine
  void load(const web::URLRequest& request) override;
  void evaluateJavaScript(const std::string& script, web::JavaScriptCompletion completion) override;
  std::optional<URL> url() const override { return committed_; }
  std::optional<URL> provisionalURL() const override { return provisional_; }
  void setAllowsBackForwardNavigationGestures(bool allow) override { gestures_ = allow; }
  void setScrollInsets(const EdgeInsets& insets, bool bounces) override {
    insets_ = insets;
    bounces_ = bounces;
  }
  // ViewPeer: nothing to draw.
  void frameChanged(const Rect&) override {}
  void alphaChanged(double, const std::optional<ui::AnimationSpec>&) override {}
  void hiddenChanged(bool) override {}
  void backgroundChanged(const Color&) override {}
  void transitionAdded(const ui::Transition&) override {}
  void subviewInserted(ui::View&, size_t) override {}
  void subviewRemoved(ui::View&) override {}

  // The page's side, for tests.
  // A navigation the page starts (a link, a script): it passes the policy
  // and, when allowed, loads without the shell's headers. A target of
  // NewWindow asks for a new window, once the policy allows it.
  void navigate(const std::string& url, web::NavigationType type = web::NavigationType::LinkActivated,
                web::Frame target = web::Frame::Main);
  // Dialogs come from the main frame's document (its committed address's
  // origin) unless `from` names another frame and origin.
  void alert(const std::string& message, std::optional<web::FrameInfo> from = std::nullopt);
  void confirm(const std::string& message, std::function<void(bool)> answered = {},
               std::optional<web::FrameInfo> from = std::nullopt);
  void prompt(const std::string& text, std::function<void(std::optional<std::string>)> answered = {},
              std::optional<web::FrameInfo> from = std::nullopt);
  // The page's answer to evaluated scripts; without one they answer nullopt.
  void setJavaScriptResponder(std::function<OptionalValue(const std::string&)> responder) {
    responder_ = std::move(responder);
  }
  // Makes the next allowed load fail before (or after) commit.
  void failNextLoad(Error error, bool afterCommit);
  // While held, allowed loads stop after "started"; release() lets them go on.
  void hold() { held_ = true; }
  void release();

  // What the "server" received, in order: each allowed main-frame load.
  const std::vector<web::URLRequest>& requests() const { return requests_; }
  const std::vector<std::string>& evaluations() const { return evaluations_; }
  size_t openDialogs() const { return openDialogs_; }
  bool allowsGestures() const { return gestures_; }
  EdgeInsets scrollInsets() const { return insets_; }
  bool bounces() const { return bounces_; }

 private:
  void decideThenLoad(web::NavigationAction action);
  void runLoad(const web::URLRequest& request);
  void completeLoad(std::uint64_t nav);
  web::FrameInfo dialogFrame(const std::optional<web::FrameInfo>& from) const;

  web::WebEngineClient& client_;
  std::function<void()> onDestroyed_;
  std::optional<URL> committed_, provisional_;
  std::vector<web::URLRequest> requests_;
  std::vector<std::string> evaluations_;
  std::vector<std::string> commandSchemes_;
  std::function<OptionalValue(const std::string&)> responder_;
  std::optional<std::pair<Error, bool>> nextFailure_;
  std::deque<std::uint64_t> heldLoads_;
  std::uint64_t nextNavigation_ = 1, currentNavigation_ = 0;
  size_t openDialogs_ = 0;
  bool held_ = false, gestures_ = false, bounces_ = true;
  EdgeInsets insets_;
  Liveness liveness_;
};

}  // namespace platform::headless
