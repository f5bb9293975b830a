#pragma once
// The GTK backend's services without the application loop: the real
// clock, the GLib main queue, a background worker, the trace, the shared
// POSIX services and the ui backend. applicationMain runs on one; tests
// make their own over their own folders.
#include <functional>
#include <memory>

#include "platform/Result.h"
#include "platform/composition/PlatformOptions.h"
#include "platform/composition/Services.h"
#include "platform/gtk/app/ProcessTuning.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiBackend.h"

namespace platform::gtk {

class GtkUiBackend;
class OpeningKeychainItemStore;

class GtkPlatform {
 public:
  // Builds and installs the services; fails with one clear message (an
  // unusable folder, trace file or trusted certificate) and installs nothing.
  // `hardwareAcceleration`: whether web views may composite on the GPU.
  // `tuning`: the program's hooks, called from here on.
  // Needs no open display; with one, it uses it at once.
  static Result<std::unique_ptr<GtkPlatform>> create(const PlatformOptions& options, bool hardwareAcceleration,
                                                     ProcessTuning tuning = {});
  // Once the display is open: the screen's scale, the tuning's displayOpened,
  // the launch image decoding at the size it is shown. Once.
  void useDisplay();
  // Views first, then the backend and the queues; uninstalls.
  ~GtkPlatform();
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  // `done` runs on the main loop once the keychain is open, or could not be
  // opened (then the launch must not go on: it would make a new device id).
  void whenKeychainOpen(std::function<void(const Status&)> done);

  Services& services() { return services_; }
  GtkUiBackend& ui();
  const PlatformOptions& options() const { return options_; }
  // Where launchApplication keeps the scene delegate.
  std::unique_ptr<ui::SceneDelegate>& sceneDelegate() { return sceneDelegate_; }

 private:
  GtkPlatform(PlatformOptions options, ProcessTuning tuning)
      : options_(std::move(options)), tuning_(std::move(tuning)) {}
  PlatformOptions options_;
  ProcessTuning tuning_;
  Services services_;
  std::unique_ptr<ui::SceneDelegate> sceneDelegate_;
  OpeningKeychainItemStore* keychain_ = nullptr;  // services_.keychain
  bool installed_ = false;
  bool displayUsed_ = false;
};

}  // namespace platform::gtk
