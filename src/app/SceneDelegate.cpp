/*
 * Builds the window when a window scene connects, makes the intro screen its root and only then
 * starts the main screen behind it.
 */
#include "app/SceneDelegate.h"

#include "app/AppDelegate.h"
#include "app/IntroViewController.h"
#include "app/JailbreakDetection.h"
#include "platform/Platform.h"

void SceneDelegate::willConnectToSession(platform::ui::Scene& scene, const platform::ui::SceneSession&,
                                         const platform::ui::ConnectionOptions&) {
  if (!scene.isWindowScene()) return;
  window = scene.makeWindow();
  window->setBackgroundColor(platform::Color::white());
  platform::application().setStatusBarStyle(platform::ui::StatusBarStyle::DarkContent);

  // AppDelegate keeps the intro controller and the window too, so both stay reachable outside this
  // scene delegate.
  AppDelegate& app = AppDelegate::shared();
  app.introViewController = std::make_shared<IntroViewController>();
  window->setRootViewController(app.introViewController);
  window->makeKeyAndVisible();
  app.window = window;
  // The start page loads behind the splash; the main screen shows after the version check.
  app.createMainAhead();

  JailbreakDetection::check();
}
