/*
 * Plays a web engine without a browser, calling the client as a real load would: policy,
 * provisional start, commit, finish. load() and navigate() meet in decideThenLoad(), which leads
 * to runLoad() and completeLoad() unless the load is refused, fails or is held until release().
 * Steps are posted to the main queue, so other work can come between them. Main-frame loads are
 * numbered, and currentNavigation_ names the newest one.
 */
#include "platform/headless/ScriptedWebEngine.h"

#include "platform/Platform.h"

namespace platform::headless {

void ScriptedWebEngine::load(const web::URLRequest& request) {
  decideThenLoad(web::NavigationAction{request, web::FrameInfo{true}, web::NavigationType::Other});
}

void ScriptedWebEngine::navigate(const std::string& text, web::NavigationType type,
                                 std::optional<web::FrameInfo> target) {
  auto url = URL::parse(text);
  if (!url) return;  // a page cannot navigate to a non-URL either
  decideThenLoad(web::NavigationAction{web::URLRequest(*url), target, type});
}

void ScriptedWebEngine::decideThenLoad(web::NavigationAction action) {
  mainQueue().post([this, action] {
    client_.engineDecidePolicy(action, [this, action](web::NavigationActionPolicy policy) {
      if (policy != web::NavigationActionPolicy::Allow) return;
      // A new window is asked for only once the navigation is allowed.
      if (!action.targetFrame) {
        client_.engineCreateWebView(action);
        return;
      }
      // Subframe loads do not change the main frame.
      if (action.targetFrame && !action.targetFrame->isMainFrame) {
        // The request is recorded, but no navigation number is used up, so a main-frame load under
        // way stays current.
        requests_.push_back(action.request);
        return;
      }
      mainQueue().post([this, request = action.request] { runLoad(request); });
    });
  });
}

void ScriptedWebEngine::runLoad(const web::URLRequest& request) {
  const std::uint64_t nav = nextNavigation_++;
  // Taking over as current is what stops an older load: if 1 waits to commit when 2 starts,
  // completeLoad(1) finds 1 != 2 and tells the client nothing.
  currentNavigation_ = nav;
  url_ = request.url;
  client_.engineDidStartProvisional(web::Navigation{nav});
  // A failure set for before the commit is used up here, so it hits one load. That request is not
  // recorded, and holding does not delay the failure.
  if (nextFailure_ && !nextFailure_->second) {
    Error e = nextFailure_->first;
    nextFailure_.reset();
    mainQueue().post([this, nav, e] { client_.engineDidFail(web::Navigation{nav}, e, false); });
    return;
  }
  requests_.push_back(request);
  if (held_) {
    heldLoads_.push_back(nav);
    return;
  }
  mainQueue().post([this, nav] { completeLoad(nav); });
}

void ScriptedWebEngine::completeLoad(std::uint64_t nav) {
  // A newer load replaced this one before it committed.
  if (nav != currentNavigation_) return;
  client_.engineDidCommit(web::Navigation{nav});
  // A failure set for after the commit is used by the first load that commits, even if an earlier
  // one was replaced meanwhile.
  if (nextFailure_ && nextFailure_->second) {
    Error e = nextFailure_->first;
    nextFailure_.reset();
    mainQueue().post([this, nav, e] { client_.engineDidFail(web::Navigation{nav}, e, true); });
    return;
  }
  // Checked again, because a new load can start between this commit and its finish.
  mainQueue().post([this, nav] {
    if (nav == currentNavigation_) client_.engineDidFinish(web::Navigation{nav});
  });
}

void ScriptedWebEngine::release() {
  held_ = false;
  // With 4 and 5 held and 5 the newest, both are posted in that order, but only 5 commits.
  while (!heldLoads_.empty()) {
    const auto nav = heldLoads_.front();
    heldLoads_.pop_front();
    mainQueue().post([this, nav] { completeLoad(nav); });
  }
}

void ScriptedWebEngine::failNextLoad(Error error, bool afterCommit) { nextFailure_ = {std::move(error), afterCommit}; }

void ScriptedWebEngine::evaluateJavaScript(const std::string& script, web::JavaScriptCompletion completion) {
  evaluations_.push_back(script);
  // The responder is asked during the call and its answer delivered later; without a responder the
  // answer is empty, not an error.
  OptionalValue answer = responder_ ? responder_(script) : std::nullopt;
  mainQueue().post([completion = std::move(completion), answer] {
    if (completion) completion(answer, std::nullopt);
  });
}

void ScriptedWebEngine::alert(const std::string& message) {
  // Counted before the task is posted, so a dialog is open from this call until the client answers
  // it.
  ++openDialogs_;
  mainQueue().post([this, message] {
    client_.engineAlert(message, web::FrameInfo{true}, [this] { --openDialogs_; });
  });
}

void ScriptedWebEngine::confirm(const std::string& message, std::function<void(bool)> answered) {
  ++openDialogs_;
  mainQueue().post([this, message, answered = std::move(answered)] {
    client_.engineConfirm(message, web::FrameInfo{true}, [this, answered](bool ok) {
      --openDialogs_;
      if (answered) answered(ok);
    });
  });
}

void ScriptedWebEngine::prompt(const std::string& text, std::function<void(std::optional<std::string>)> answered) {
  ++openDialogs_;
  mainQueue().post([this, text, answered = std::move(answered)] {
    client_.enginePrompt(text, "", web::FrameInfo{true}, [this, answered](std::optional<std::string> value) {
      --openDialogs_;
      if (answered) answered(value);
    });
  });
}

}  // namespace platform::headless
