#pragma once
// The launch both backends run, and the one host they drive: whatever
// reaches the process from the desktop (a plain start, another start of the
// single instance, an address, an activated notification, a signal, the
// window's close button) goes through ApplicationHost to the delegates.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "platform/Result.h"
#include "platform/ui/Application.h"

namespace platform::ui {

struct ApplicationClasses {
  std::function<std::unique_ptr<ApplicationDelegate>()> makeApplicationDelegate;
  std::function<std::unique_ptr<SceneDelegate>()> makeSceneDelegate;
};

// Creates services.application around the peer and runs the launch:
// didFinishLaunching with the options, the one window scene, then
// didBecomeActive. The scene delegate is kept in `sceneDelegate`.
void launchApplication(Services& services, std::unique_ptr<ApplicationPeer> peer, const ApplicationClasses& classes,
                       const LaunchOptions& options, std::unique_ptr<SceneDelegate>& sceneDelegate);

// Every call on the main queue, from the backend. The first of activate,
// open and activateNotification launches the application, with what started
// it in the launch options; later ones go to the running application. After
// terminate every call is ignored.
class ApplicationHost {
 public:
  // The peer goes to the application object at the launch; before that the
  // host only asks it to end the loop.
  ApplicationHost(Services& services, ApplicationClasses classes, std::unique_ptr<ApplicationPeer> peer);
  ~ApplicationHost();
  ApplicationHost(const ApplicationHost&) = delete;
  ApplicationHost& operator=(const ApplicationHost&) = delete;

  // A plain start, or another start of the single instance (the window comes forward).
  void activate();
  // An address from the desktop: the start's URL launch option, or
  // openURL on the running application. Text that is no absolute URL is
  // logged and dropped.
  void open(const std::string& address);
  // The user activated a push notification: the start's remote-notification
  // launch option, or didReceiveRemoteNotification.
  void activateNotification(const ValueMap& payload);
  // Normal end (a signal, the close button, a script's quit): before the
  // launch the loop just ends; after it applicationWillTerminate runs once,
  // then the loop ends with the exit code.
  void terminate(int exitCode);
  // SIGINT and SIGTERM: a normal end with exit code 0, logged. Other
  // signals are not the host's.
  void signal(int signalNumber);
  // Launches with these options unless launched already (tests that bring
  // their own launch options).
  void launch(const LaunchOptions& options);

  bool launched() const { return launched_; }
  bool terminating() const { return terminating_; }
  std::unique_ptr<SceneDelegate>& sceneDelegate() { return sceneDelegate_; }

 private:
  Services& services_;
  ApplicationClasses classes_;
  std::unique_ptr<ApplicationPeer> peer_;  // until the launch
  ApplicationPeer* launchedPeer_ = nullptr;
  std::unique_ptr<SceneDelegate> sceneDelegate_;
  bool launched_ = false, terminating_ = false;
};

// A push payload as the desktop hands it over (a notification action's
// target): a JSON object of at most kMaxNotificationPayloadBytes, nested at
// most kMaxNotificationPayloadDepth deep, checked before it is parsed.
inline constexpr std::size_t kMaxNotificationPayloadBytes = 16 * 1024;
inline constexpr int kMaxNotificationPayloadDepth = 16;
Result<ValueMap> parseNotificationPayload(std::string_view json);

}  // namespace platform::ui
