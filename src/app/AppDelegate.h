#pragma once
// The application delegate: the launch, the switch of the window's root
// from the splash screen to the main screen, and the clean-up at the end.
#include <memory>

#include "app/PendingMainScreenAddress.h"
#include "platform/URL.h"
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
  // An address of the app's scheme from outside: the store page it names
  // loads in the main screen (held until the main screen is up).
  bool openURL(platform::ui::Application& application, const platform::URL& url,
               const platform::ui::OpenURLOptions& options) override;
  bool handleOpenURL(platform::ui::Application& application, const platform::URL& url);

  // Seeds the user defaults; the first step of the launch.
  void userInit();
  void createMain();
  void showMain();
  void hideTabBarController();
  void selectTabBarIndex(long index);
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
  void openPendingAddress();

  PendingMainScreenAddress pendingAddress_;
  bool mainScreenRequestedStartPage_ = false;
};
