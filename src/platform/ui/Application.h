#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Device.h"
#include "platform/OutsideOpenPolicy.h"
#include "platform/URL.h"
#include "platform/Value.h"
#include "platform/ui/ApplicationState.h"
#include "platform/ui/Window.h"

namespace platform::ui {

class Application;

// Launch options: keys as the phone platform names them. What started the
// process: an address (a string) or a push payload (a map).
using LaunchOptions = ValueMap;
inline constexpr const char* kLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* kLaunchOptionsLocalNotificationKey = "UIApplicationLaunchOptionsLocalNotificationKey";

// Options of an address handed to the running application; none yet.
using OpenURLOptions = ValueMap;

// The process-wide delegate; the backend calls it on the main queue.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(Application& app, const LaunchOptions& options) = 0;
  virtual void applicationWillResignActive(Application&) {}
  virtual void applicationDidEnterBackground(Application&) {}
  virtual void applicationWillEnterForeground(Application&) {}
  virtual void applicationDidBecomeActive(Application&) {}
  // Last call before the process ends normally.
  virtual void applicationWillTerminate(Application&) {}
  // An address handed to the running application (another start, the
  // desktop's scheme handler). True when it was handled; by default nothing
  // handles addresses.
  virtual bool openURL(Application&, const URL&, const OpenURLOptions&) { return false; }
  // A push payload while the application runs: one that arrived, or one
  // whose notification the user activated. By default it is dropped.
  virtual void didReceiveRemoteNotification(Application&, const ValueMap& /*payload*/) {}
};

// A connected scene; on this platform always a window scene of the one screen.
class Scene {
 public:
  bool isWindowScene() const { return true; }
  std::shared_ptr<Window> makeWindow() const;
};

struct SceneSession {
  std::string role = "UIWindowSceneSessionRoleApplication";
};
using ConnectionOptions = ValueMap;

class SceneDelegate {
 public:
  virtual ~SceneDelegate() = default;
  virtual void willConnectToSession(Scene& scene, const SceneSession& session, const ConnectionOptions& options) = 0;
};

enum class StatusBarStyle { Default = 0, LightContent = 1, DarkContent = 3 };

// What the backend does for the application object.
class ApplicationPeer {
 public:
  virtual ~ApplicationPeer() = default;
  // Hands the address to the desktop; answers on the main queue. Called by
  // Application::openURL only for addresses that passed the allow list and
  // refusalReason() below.
  virtual void openURL(const URL& url, std::function<void(bool success)> completion) = 0;
  // What only the backend can hold against an address the allow list let
  // through, by name; nullopt when nothing. Asked just before openURL.
  virtual std::optional<std::string> refusalReason(const URL& /*url*/) const { return std::nullopt; }
  // The network-activity indicator switched on or off (called on changes only).
  virtual void networkActivityChanged(bool /*visible*/) {}
  virtual void badgeChanged(long /*number*/) {}
  // Where the application is now: active while its window has the focus.
  virtual ApplicationState applicationState() const { return ApplicationState::Active; }
  // Another start asked for the running application: show its window.
  virtual void bringForward() {}
  // Ends the main loop after the delegate's applicationWillTerminate.
  virtual void quit(int exitCode) = 0;
};

class Application {
 public:
  Application(std::unique_ptr<ApplicationPeer> peer, std::unique_ptr<ApplicationDelegate> delegate);
  ~Application();

  ApplicationDelegate* delegate() const { return delegate_.get(); }
  // Hands the address to the desktop unless the allow list (outsideOpenPolicy())
  // or the backend refuses it; a refusal is logged and traced, never
  // launched, and the completion gets false. The completion always runs
  // later, on the main queue.
  void openURL(const URL& url, std::function<void(bool success)> completion);
  // The same, with the caller saying which schemes it lets out.
  void openURL(const URL& url, OutsideSchemes schemes, std::function<void(bool success)> completion);
  void setNetworkActivityIndicatorVisible(bool visible);
  bool isNetworkActivityIndicatorVisible() const { return activity_; }
  void setApplicationIconBadgeNumber(long number);
  long applicationIconBadgeNumber() const { return badge_; }
  // Active, inactive or in the background, as the backend knows it.
  ApplicationState applicationState() const { return peer_->applicationState(); }
  Orientation statusBarOrientation() const;
  void setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }

  // The windows that scenes created, first one first.
  const std::vector<std::weak_ptr<Window>>& windows() const { return windows_; }
  std::shared_ptr<Window> firstWindow() const;
  void windowCreated(const std::shared_ptr<Window>& window) { windows_.push_back(window); }

  // Normal termination: applicationWillTerminate, then the loop ends. Runs once.
  void terminate(int exitCode = 0);
  bool isTerminating() const { return terminating_; }

 private:
  std::unique_ptr<ApplicationPeer> peer_;
  std::unique_ptr<ApplicationDelegate> delegate_;
  std::vector<std::weak_ptr<Window>> windows_;
  bool activity_ = false, terminating_ = false;
  long badge_ = 0;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
};

}  // namespace platform::ui
