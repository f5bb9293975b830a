#pragma once
// The application delegate: the launch, the switch of the window's root
// from the splash screen to the main screen, and the clean-up at the end.
#include <memory>
#include <optional>
#include <string>

#include "platform/Liveness.h"
#include "platform/Value.h"

#include "platform/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class IntroViewController;
class mainView;

class AppDelegate : public platform::ui::ApplicationDelegate {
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

  // Seeds the user defaults; the first step of the launch.
  void userInit();
  void createMain();
  void showMain();
  void hideTabBarController();
  void selectTabBarIndex(long index);
  // The login hand-over from a store page: records the member (user id,
  // token, auto-login from the remember-me cookie) and signs it in to the
  // push service. Without an object, or without "userId" or "memberId",
  // it is skipped and logged.
  void setEcLogin(const std::optional<platform::ValueMap>& member);
  // The member number of the last hand-over, for procLoginPush.
  std::string loginMemberId;

  // Push registration and consent, Apple ID sign-in.
  void procRegisterPush();
  void onSettingPush();
  void offSettingPush();
  void procLoginPush();
  void showPushSetting();
  void loginAppleID();

  // Clears a login that is not kept across restarts.
  void procUnRegisterPushOnAppWillTerminate();

  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<IntroViewController> introViewController;
  std::shared_ptr<::mainView> mainView;
  std::shared_ptr<platform::ui::TabBarController> m_tabBarController;
  platform::UserDefaults* m_userDefaults = nullptr;

 private:
  void establishDeviceIdentifier();
  void settleLoginValues();
  platform::Liveness liveness_;
};
