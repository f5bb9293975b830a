#pragma once
#include <memory>

#include "platform/ui/Application.h"

// Creates the one window and makes the splash screen its root.
class SceneDelegate : public platform::ui::SceneDelegate {
 public:
  void willConnectToSession(platform::ui::Scene& scene, const platform::ui::SceneSession& session,
                            const platform::ui::ConnectionOptions& options) override;

  std::shared_ptr<platform::ui::Window> window;
};
