/*
 * Passes application-wide requests on to the backend's peer and keeps the state that goes with
 * them. Windows made by a scene are registered here, and termination runs from the delegate to the
 * peer.
 */
#include "platform/ui/Application.h"

#include "platform/Log.h"
#include "platform/Platform.h"

namespace platform::ui {

std::shared_ptr<Window> Scene::makeWindow() const {
  auto window = std::make_shared<Window>(device().screenBounds());
  // The application keeps only a weak pointer, so the caller must hold the returned one to keep
  // the window alive.
  application().windowCreated(window);
  return window;
}

Application::Application(std::unique_ptr<ApplicationPeer> peer, std::unique_ptr<ApplicationDelegate> delegate)
    : peer_(std::move(peer)), delegate_(std::move(delegate)) {}

Application::~Application() = default;

void Application::openURL(const URL& url, std::function<void(bool)> completion) {
  openURL(url, OutsideSchemes::Listed, std::move(completion));
}

void Application::openURL(const URL& url, OutsideSchemes schemes, std::function<void(bool)> completion) {
  std::optional<std::string> refusal = outsideOpenPolicy().refusal(url, schemes);
  const std::optional<URL> handed = OutsideOpenPolicy::handedForm(url);
  // Cannot happen for an address that parsed; refused rather than sent whole.
  if (!refusal && !handed) refusal = "not rebuilt";
  // With no refusal so far, handed is known to be set. The peer judges the rebuilt address, the
  // same one it is later given to open.
  if (!refusal) refusal = peer_->refusalReason(*handed);
  if (refusal) {
    trace().emit("open", {{"url", url.absoluteString()}, {"decision", "refused"}, {"reason", *refusal}});
    log("open: refused " + printableAddress(url.absoluteString()) + ": " + *refusal);
    // Posted rather than called, so the completion does not run inside openURL().
    mainQueue().post([completion = std::move(completion)] {
      if (completion) completion(false);
    });
    return;
  }
  trace().emit("open", {{"url", handed->absoluteString()}, {"decision", "handed"}});
  peer_->openURL(*handed, std::move(completion));
}

void Application::setNetworkActivityIndicatorVisible(bool visible) {
  // Every load start switches it on again: only changes are news.
  if (visible == activity_) return;
  activity_ = visible;
  trace().emit("indicator", {{"on", visible}});
  peer_->networkActivityChanged(visible);
}

void Application::setApplicationIconBadgeNumber(long number) {
  badge_ = number;
  peer_->badgeChanged(number);
}

Orientation Application::statusBarOrientation() const { return device().orientation(); }

std::shared_ptr<Window> Application::firstWindow() const {
  // Entries of destroyed windows stay in the list and are skipped here.
  for (const auto& w : windows_)
    if (auto window = w.lock()) return window;
  return nullptr;
}

void Application::terminate(int exitCode) {
  if (terminating_) return;
  // Set before the delegate is called, so a terminate() from within applicationWillTerminate
  // returns at once.
  terminating_ = true;
  trace().emit("app", {{"phase", "willTerminate"}});
  if (delegate_) delegate_->applicationWillTerminate(*this);
  trace().emit("app", {{"phase", "terminated"}, {"exitCode", exitCode}});
  peer_->quit(exitCode);
}

}  // namespace platform::ui
