/*
 * Starts the application once and routes later events to it. The first launch, activation, valid
 * address or notification starts it, an address or payload travelling as a launch option; after
 * that, addresses and payloads go to the delegate and activations to the peer. Launching moves the
 * peer into the Application, so launched_ decides which of the two terminate() goes through, and
 * terminating_ makes the host ignore further events.
 */
#include "platform/ui/ApplicationMain.h"

#include "platform/composition/Services.h"

#include "platform/CappedJson.h"

#include <csignal>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/Log.h"

namespace platform::ui {

void launchApplication(Services& services, std::unique_ptr<ApplicationPeer> peer, const ApplicationClasses& classes,
                       const LaunchOptions& options, std::unique_ptr<SceneDelegate>& sceneDelegate) {
  services.application = std::make_unique<Application>(std::move(peer), classes.makeApplicationDelegate());
  Application& app = *services.application;
  // Only the names of the options are traced, not the address or payload they carry.
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& [key, value] : options) keys.push_back(key);
  services.trace->emit("app", {{"phase", "didFinishLaunching"},
                               {"bundle", services.bundle->resourcesDir()},
                               {"launchOptions", std::move(keys)}});
  // The result is not used: the scene is connected whatever the delegate returns.
  app.delegate()->didFinishLaunchingWithOptions(app, options);
  sceneDelegate = classes.makeSceneDelegate();
  // This scene is gone when the function returns, so a scene delegate must not keep a reference to
  // it.
  Scene scene;
  sceneDelegate->willConnectToSession(scene, SceneSession{}, ConnectionOptions{});
  app.delegate()->applicationDidBecomeActive(app);
}

ApplicationHost::ApplicationHost(Services& services, ApplicationClasses classes, std::unique_ptr<ApplicationPeer> peer)
    : services_(services), classes_(std::move(classes)), peer_(std::move(peer)) {}

ApplicationHost::~ApplicationHost() = default;

void ApplicationHost::launch(const LaunchOptions& options) {
  if (launched_ || terminating_) return;
  // Set before launching, so a call that comes back here during the launch does not start a second
  // one.
  launched_ = true;
  // Taken before the move below empties peer_; the Application then owns the object, and
  // activate() reaches it through this pointer.
  launchedPeer_ = peer_.get();
  launchApplication(services_, std::move(peer_), classes_, options, sceneDelegate_);
}

void ApplicationHost::activate() {
  if (terminating_) return;
  if (!launched_) {
    launch({});
    return;
  }
  services_.trace->emit("app", {{"phase", "activated"}});
  launchedPeer_->bringForward();
}

void ApplicationHost::open(const std::string& address) {
  if (terminating_) return;
  auto url = URL::parse(address);
  // An address that does not parse neither starts the application nor reaches its delegate.
  if (!url) {
    log("open: not an address: " + address);
    return;
  }
  if (!launched_) {
    launch({{kLaunchOptionsURLKey, url->absoluteString()}});
    return;
  }
  Application& app = *services_.application;
  const bool handled = app.delegate()->openURL(app, *url, OpenURLOptions{});
  services_.trace->emit("app", {{"phase", "openURL"}, {"url", url->absoluteString()}, {"handled", handled}});
}

void ApplicationHost::activateNotification(const ValueMap& payload) {
  if (terminating_) return;
  if (!launched_) {
    launch({{kLaunchOptionsRemoteNotificationKey, payload}});
    return;
  }
  services_.trace->emit("app", {{"phase", "didReceiveRemoteNotification"}});
  Application& app = *services_.application;
  app.delegate()->didReceiveRemoteNotification(app, payload);
}

void ApplicationHost::terminate(int exitCode) {
  if (launched_) {
    // Set before the delegate hears of the end, so events that arrive while it finishes are
    // dropped.
    terminating_ = true;
    services_.application->terminate(exitCode);  // runs once
    return;
  }
  if (terminating_) return;
  // Never launched, so there is no delegate to tell: the host traces the end itself and quits
  // through the peer it still owns.
  terminating_ = true;
  services_.trace->emit("app", {{"phase", "terminated"}, {"exitCode", exitCode}});
  peer_->quit(exitCode);
}

void ApplicationHost::signal(int signalNumber) {
  if (signalNumber != SIGINT && signalNumber != SIGTERM) return;
  if (terminating_) return;
  // sigabbrev_np leaves out the prefix: SIGTERM gives "TERM", logged as "SIGTERM".
  log(std::string("SIG") + sigabbrev_np(signalNumber) + ": terminating normally");
  terminate(0);
}

namespace {

Error payloadError(std::string message) { return Error{ErrorDomain::Platform, 0, "notification payload: " + message}; }

}  // namespace

Result<ValueMap> parseNotificationPayload(std::string_view json) {
  // Size and depth are checked on the raw text, before the parser builds anything from it.
  if (json.size() > kMaxNotificationPayloadBytes)
    return payloadError("larger than " + std::to_string(kMaxNotificationPayloadBytes) + " bytes");
  if (json::nestingDepth(json, kMaxNotificationPayloadDepth) > kMaxNotificationPayloadDepth)
    return payloadError("nested deeper than " + std::to_string(kMaxNotificationPayloadDepth));
  // No exceptions: invalid JSON, and strings that are not UTF-8, come back discarded.
  const auto parsed = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (parsed.is_discarded()) return payloadError("not JSON");
  if (!parsed.is_object()) return payloadError("not a JSON object");
  // The map is dereferenced without a test, which relies on the object check above.
  return *json::toValue(parsed)->asMap();
}

}  // namespace platform::ui
