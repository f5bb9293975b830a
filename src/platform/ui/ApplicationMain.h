#pragma once
// The launch both backends run: the application object with its delegate,
// didFinishLaunching, then the one window scene and its delegate.
#include <functional>
#include <memory>

#include "platform/Platform.h"
#include "platform/ui/Application.h"

namespace platform::ui {

struct ApplicationClasses {
  std::function<std::unique_ptr<ApplicationDelegate>()> makeApplicationDelegate;
  std::function<std::unique_ptr<SceneDelegate>()> makeSceneDelegate;
};

// Creates services.application around the peer and runs the launch. The
// scene delegate is kept in `sceneDelegate`.
void launchApplication(Services& services, std::unique_ptr<ApplicationPeer> peer, const ApplicationClasses& classes,
                       const LaunchOptions& options, std::unique_ptr<SceneDelegate>& sceneDelegate);

}  // namespace platform::ui
