#include "platform/ui/ApplicationMain.h"

namespace platform::ui {

void launchApplication(Services& services, std::unique_ptr<ApplicationPeer> peer, const ApplicationClasses& classes,
                       const LaunchOptions& options, std::unique_ptr<SceneDelegate>& sceneDelegate) {
  services.application = std::make_unique<Application>(std::move(peer), classes.makeApplicationDelegate());
  Application& app = *services.application;
  services.trace->emit("app", {{"phase", "didFinishLaunching"}, {"bundle", services.bundle->resourcesDir()}});
  app.delegate()->didFinishLaunchingWithOptions(app, options);
  sceneDelegate = classes.makeSceneDelegate();
  Scene scene;
  sceneDelegate->willConnectToSession(scene, SceneSession{}, ConnectionOptions{});
  app.delegate()->applicationDidBecomeActive(app);
}

}  // namespace platform::ui
