/*
 * Simulates page loads, script evaluation and dialogs by calling the web view client from
 * main-queue tasks. load() and navigate() meet in decideThenLoad(), which asks for the policy; an
 * allowed main-frame load goes on to runLoad() and then completeLoad(). Each load has a number,
 * and currentNavigation_ holds the newest, which is how steps of a replaced load are recognised.
 * Client calls may destroy the engine, so code that goes on after one checks a liveness token
 * first.
 */
#include "platform/headless/web/ScriptedWebEngine.h"

#include <algorithm>

#include "platform/Platform.h"
#include "platform/web/FrameOrigin.h"

namespace platform::headless {

void ScriptedWebEngine::load(const web::URLRequest& request) {
  decideThenLoad(web::NavigationAction{request, web::Frame::Main, web::NavigationType::Other});
}

void ScriptedWebEngine::navigate(const std::string& text, web::NavigationType type, web::Frame target) {
  auto url = URL::parse(text);
  if (!url) return;  // a page cannot navigate to a non-URL either
  decideThenLoad(web::NavigationAction{web::URLRequest(*url), target, type});
}

void ScriptedWebEngine::decideThenLoad(web::NavigationAction action) {
  mainQueue().post(liveness_.guard([this, action] {
    // The client may answer the policy question later, so the reply has a guard of its own besides
    // the one on the task.
    client_.engineDecidePolicy(action, liveness_.guard([this, action](web::NavigationActionPolicy policy) {
      if (policy != web::NavigationActionPolicy::Allow) return;
      const std::string& scheme = action.request.url.scheme();
      // Checked after the policy call, so the client has seen the command although nothing is
      // loaded or recorded.
      if (std::find(commandSchemes_.begin(), commandSchemes_.end(), scheme) != commandSchemes_.end()) return;
      switch (action.targetFrame) {
        case web::Frame::NewWindow:
          // A new window is asked for only once the navigation is allowed.
          client_.engineCreateWebView(action);
          return;
        case web::Frame::Sub:
        case web::Frame::Unknown:
          // Loads into a frame of the page leave the main frame alone.
          requests_.push_back(action.request);
          return;
        case web::Frame::Main:
          // Starting in a new task lets the client's policy code return before it hears of the
          // load.
          mainQueue().post(liveness_.guard([this, request = action.request] { runLoad(request); }));
          return;
      }
    }));
  }));
}

void ScriptedWebEngine::runLoad(const web::URLRequest& request) {
  // Taking a new number makes earlier loads stale. If load 1 is waiting when load 2 starts,
  // currentNavigation_ becomes 2 and completeLoad(1) returns without committing.
  const std::uint64_t nav = nextNavigation_++;
  currentNavigation_ = nav;
  provisional_ = request.url;
  // The token is a local copy, so it can still be tested after the client has destroyed the
  // engine; members cannot be touched before that test.
  const auto alive = liveness_.token();
  client_.engineDidStartProvisional(web::Navigation{nav});
  if (!Liveness::alive(alive)) return;
  // A failure before commit is used up by this load and skips requests_, as the request never
  // counts as received.
  if (nextFailure_ && !nextFailure_->second) {
    Error e = nextFailure_->first;
    nextFailure_.reset();
    mainQueue().post(liveness_.guard([this, nav, e] {
      if (nav != currentNavigation_) return;
      const auto token = liveness_.token();
      client_.engineDidFail(web::Navigation{nav}, e, false);
      // The delegate may have dropped the web view.
      if (Liveness::alive(token)) provisional_.reset();
    }));
    return;
  }
  requests_.push_back(request);
  if (held_) {
    // The load has started and is recorded, but its commit waits here for release().
    heldLoads_.push_back(nav);
    return;
  }
  mainQueue().post(liveness_.guard([this, nav] { completeLoad(nav); }));
}

void ScriptedWebEngine::completeLoad(std::uint64_t nav) {
  // A newer load replaced this one before it committed.
  if (nav != currentNavigation_) return;
  // Done before the client is told, so that inside engineDidCommit url() already gives the new
  // address and provisionalURL() is empty.
  committed_ = std::exchange(provisional_, std::nullopt);
  const auto alive = liveness_.token();
  client_.engineDidCommit(web::Navigation{nav});
  if (!Liveness::alive(alive)) return;  // the delegate dropped the web view
  // A failure after commit takes the place of engineDidFinish, and committed_ keeps the new
  // address.
  if (nextFailure_ && nextFailure_->second) {
    Error e = nextFailure_->first;
    nextFailure_.reset();
    mainQueue().post(liveness_.guard([this, nav, e] { client_.engineDidFail(web::Navigation{nav}, e, true); }));
    return;
  }
  mainQueue().post(liveness_.guard([this, nav] {
    // If a newer load started after the commit, this one does not report that it finished.
    if (nav == currentNavigation_) client_.engineDidFinish(web::Navigation{nav});
  }));
}

void ScriptedWebEngine::release() {
  held_ = false;
  // Loads resume in the order they started, each in its own task. Replaced ones are still in the
  // queue, and completeLoad() drops them.
  while (!heldLoads_.empty()) {
    const auto nav = heldLoads_.front();
    heldLoads_.pop_front();
    mainQueue().post(liveness_.guard([this, nav] { completeLoad(nav); }));
  }
}

void ScriptedWebEngine::failNextLoad(Error error, bool afterCommit) { nextFailure_ = {std::move(error), afterCommit}; }

void ScriptedWebEngine::evaluateJavaScript(const std::string& script, web::JavaScriptCompletion completion) {
  evaluations_.push_back(script);
  // The responder runs during this call; only the handing over of its answer waits for the main
  // queue.
  OptionalValue answer = responder_ ? responder_(script) : std::nullopt;
  // Dropped unanswered when the engine goes first: the web view's completion then gives its safe answer.
  mainQueue().post(liveness_.guard([completion = std::move(completion), answer] {
    if (completion) completion(answer, std::nullopt);
  }));
}

web::FrameInfo ScriptedWebEngine::dialogFrame(const std::optional<web::FrameInfo>& from) const {
  if (from) return *from;
  // Before the first commit there is no document, so the frame has no origin.
  return web::FrameInfo{web::Frame::Main, committed_ ? web::documentOrigin(committed_->absoluteString()) : std::nullopt};
}

void ScriptedWebEngine::alert(const std::string& message, std::optional<web::FrameInfo> from) {
  // Counted before the client is asked, so openDialogs() includes a dialog that is still queued.
  // The count falls only when the client calls the completion.
  ++openDialogs_;
  // The frame is worked out while the task is created, so a commit that comes before the task runs
  // does not change the dialog's origin.
  mainQueue().post(liveness_.guard([this, message, frame = dialogFrame(from)] {
    client_.engineAlert(message, frame, liveness_.guard([this] { --openDialogs_; }));
  }));
}

void ScriptedWebEngine::confirm(const std::string& message, std::function<void(bool)> answered,
                                std::optional<web::FrameInfo> from) {
  ++openDialogs_;
  mainQueue().post(liveness_.guard([this, message, answered = std::move(answered), frame = dialogFrame(from)] {
    client_.engineConfirm(message, frame, liveness_.guard([this, answered](bool ok) {
                            // Lowered before the callback, so that openDialogs() read inside
                            // answered no longer includes this dialog.
                            --openDialogs_;
                            if (answered) answered(ok);
                          }));
  }));
}

void ScriptedWebEngine::prompt(const std::string& text, std::function<void(std::optional<std::string>)> answered,
                               std::optional<web::FrameInfo> from) {
  ++openDialogs_;
  mainQueue().post(liveness_.guard([this, text, answered = std::move(answered), frame = dialogFrame(from)] {
    // The client's value is passed on unchanged, so answered must also handle nullopt.
    client_.enginePrompt(text, "", frame, liveness_.guard([this, answered](std::optional<std::string> value) {
                           --openDialogs_;
                           if (answered) answered(value);
                         }));
  }));
}

}  // namespace platform::headless
