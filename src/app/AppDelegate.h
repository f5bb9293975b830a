#pragma once
// The application delegate: the launch, the switch of the window's root
// from the splash screen to the main screen, and the clean-up at the end.
#include <memory>
#include <optional>
#include <string>

#include "platform/Liveness.h"
#include "platform/Value.h"

#include "app/HeldShellHost.h"
#include "app/PendingMainScreenAddress.h"
#include "platform/URL.h"
#include "platform/UserDefaults.h"
#include "platform/push/PushRegistrar.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "pushclient/PushClient.h"
#include "shell/ShellHost.h"

class IntroViewController;
class mainView;

class AppDelegate : public platform::ui::ApplicationDelegate,
                    public platform::push::PushDelegate,
                    public pushclient::PushClientDelegate,
                    public shell::ShellHost {
 public:
  AppDelegate();
  ~AppDelegate() override;

  // The running application's delegate.
  static AppDelegate& shared();

  bool didFinishLaunchingWithOptions(platform::ui::Application& application,
                                     const platform::ui::LaunchOptions& options) override;
  void applicationWillResignActive(platform::ui::Application&) override {}
  void applicationDidEnterBackground(platform::ui::Application&) override {}
  void applicationWillEnterForeground(platform::ui::Application&) override {}
  void applicationDidBecomeActive(platform::ui::Application&) override {}
  void applicationWillTerminate(platform::ui::Application& application) override;
  // An address of the app's scheme from outside: the store page it names
  // loads in the main screen (held until the main screen is up).
  bool openURL(platform::ui::Application& application, const platform::URL& url,
               const platform::ui::OpenURLOptions& options) override;
  bool handleOpenURL(platform::ui::Application& application, const platform::URL& url);
  // A forced update: the main screen never comes, so a held address stays held.
  void keepPendingAddressForGood() { pendingAddress_.keepForGood(); }
  // The main screen's start page has committed, or failed: addresses held until then are opened.
  void startPageSettled() override;
  const PendingMainScreenAddress& pendingAddress() const { return pendingAddress_; }

  // Seeds the user defaults; the first step of the launch.
  void userInit();
  // Makes the main screen off screen, once: its view, its web view and the
  // start page's load. What it asks of the application waits until showMain.
  void createMain();
  // createMain once the launch image's first frame is painted, so the start
  // page's request leaves while the store's start checks are in flight;
  // not after discardMain.
  void createMainAhead();
  // The main screen becomes the window's root (made first when it is not yet).
  void showMain();
  // A forced update: a main screen made ahead and not shown goes, and its
  // load stops with its web view; none is made from now on.
  void discardMain();
  void hideTabBarController();
  void selectTabBarIndex(long index);
  // The login hand-over from a store page: records the member (user id,
  // token, auto-login from the remember-me cookie) and signs it in to the
  // push service. Without an object, or without "userId" or "memberId",
  // it is skipped and logged.
  void setEcLogin(const std::optional<platform::ValueMap>& member) override;
  // The member number of the last hand-over, for procLoginPush.
  std::string loginMemberId;

  // Push registration and consent.
  void procRegisterPush() override;
  void onSettingPush() override;
  void offSettingPush() override;
  void afterPermissionAnswered(std::function<void()> then) override;
  void procLoginPush();
  void showPushSetting() override;

  // Clears a login that is not kept across restarts.
  void procUnRegisterPushOnAppWillTerminate();

  // Push registration and consent.
  void fnRgisterRemotePush();
  void didRegisterUserNotificationSettings(const platform::push::NotificationSettings& granted) override;
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& tokenBytes) override;
  void didFailToRegisterForRemoteNotificationsWithError(const platform::Error& error) override;
  // A push reached the running application through the push port, in the state the port saw.
  void didReceiveRemoteNotification(const platform::ValueMap& payload,
                                    platform::push::ApplicationState state) override;
  // The user activated a push's desktop notification: it reaches the application inactive.
  void didReceiveRemoteNotification(platform::ui::Application& application, const platform::ValueMap& payload) override;
  // A local notification: only logged.
  void didReceiveLocalNotification(platform::ui::Application& application, const platform::Value& notification);

  // The push-messaging client's callbacks.
  void didSaveToken(const pushclient::PushResult& result) override;
  void didReportRead(const pushclient::PushResult& result) override;
  void didReportClick(const pushclient::PushResult& result) override;
  // The receive callback: badge 0, read report, then the message's alert or the push's own.
  void didReceivePush(const std::optional<pushclient::PushMessageResult>& result,
                      const std::optional<platform::ValueMap>& payload, const std::string& tag) override;

  // The prepared link and the title of the last message looked up; "확인" opens the link when both are set.
  std::optional<std::string> pendingPushLink;
  std::optional<std::string> pendingPushTitle;
  // The push alert that waits for the window, if one does; a newer push replaces it.
  std::weak_ptr<platform::ui::AlertController> waitingPushAlert_;

  // The push-messaging client; made in the launch.
  pushclient::PushClient& pushClient() { return *m_pushClient; }

  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<IntroViewController> introViewController;
  std::shared_ptr<::mainView> mainView;
  std::shared_ptr<platform::ui::TabBarController> m_tabBarController;
  platform::UserDefaults* m_userDefaults = nullptr;
  std::unique_ptr<pushclient::PushClient> m_pushClient;

 private:
  void establishDeviceIdentifier();
  void setConsent(bool marketing, const char* operation, const char* message);
  void settleLoginValues();
  void openPendingAddress();
  void openPushLink();
  void presentPushAlert(std::shared_ptr<platform::ui::AlertController> alert);
  void afterPushAlert(const std::optional<pushclient::PushMessageResult>& result);

  PendingMainScreenAddress pendingAddress_;
  // The main screen's way to this delegate; it outlives the screen.
  std::unique_ptr<HeldShellHost> mainHost_;
  bool mainDiscarded_ = false;
  bool permissionAnswered_ = false;
  std::vector<std::function<void()>> afterPermission_;
  bool startPageSettled_ = false;
  platform::Liveness liveness_;
};
