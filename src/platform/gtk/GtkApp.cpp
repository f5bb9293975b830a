#include "platform/gtk/GtkApp.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/Log.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/GtkApplicationPeer.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkUiBackend.h"
#include "platform/gtk/Renderer.h"
#include "platform/gtk/Screenshot.h"

namespace platform::gtk {
namespace {

constexpr const char* kApplicationId = "com.merova.shop";

struct Run {
  GtkPlatform& platform;
  const ui::ApplicationClasses& classes;
  GtkApplication* app;
  bool launched = false, quitScheduled = false;
  std::optional<int> exitCode;
  // Callbacks that may outlive the loop (a picture still waiting for its frame) check this.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

bool launched(const Run& run) { return run.launched && run.platform.services().application; }

void endWith(Run& run, int code) {
  if (launched(run)) application().terminate(code);
  else {
    if (!run.exitCode) run.exitCode = code;
    g_application_quit(G_APPLICATION(run.app));
  }
}

void endNormally(Run& run) { endWith(run, 0); }

void screenshotAndQuit(Run& run) {
  const std::string& file = run.platform.options().screenshotFile;
  GtkWindow* window = run.platform.ui().firstWindow();
  GtkWidget* content = window ? gtk_window_get_child(window) : nullptr;
  if (file.empty()) return endNormally(run);
  // A run asked for a picture fails without one: callers look at the exit status.
  if (!content) {
    log("screenshot: no window to take a picture of");
    return endWith(run, 1);
  }
  writeScreenshotAfterNextFrame(content, file, [&run, alive = std::weak_ptr<bool>(run.alive)](Status s) {
    if (alive.expired()) return;
    if (!s) log("screenshot: " + s.error().message);
    endWith(run, s ? 0 : 1);
  });
}

void onActivate(GtkApplication*, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  if (run.launched) {
    // Another start of the single instance: bring our window forward.
    if (GtkWindow* window = run.platform.ui().firstWindow()) gtk_window_present(window);
    return;
  }
  run.launched = true;
  // The loop lives until the application terminates, with or without a window.
  g_application_hold(G_APPLICATION(run.app));
  auto peer = std::make_unique<GtkApplicationPeer>([&run](int code) {
    if (run.exitCode) return;
    run.exitCode = code;
    g_application_release(G_APPLICATION(run.app));
    g_application_quit(G_APPLICATION(run.app));
  });
  // The web and network processes start now, so that their spawning runs
  // alongside the launch and the splash screen instead of after them.
  run.platform.ui().webKit().prewarm();
  ui::launchApplication(run.platform.services(), std::move(peer), run.classes, ui::LaunchOptions{},
                        run.platform.sceneDelegate());
}

gboolean onSignal(gpointer data) {
  endNormally(*static_cast<Run*>(data));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int applicationMain(const PlatformOptions& options, const ui::ApplicationClasses& classes) {
  // Before GTK starts: the renderer is chosen when the display opens.
  const bool gpu = chooseRenderers();

  // One instance per user only for the default installation; others (tests
  // with folders of their own) never meet on the session bus.
  const GApplicationFlags flags = options.singleInstance ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  const char* id = g_application_id_is_valid(options.bundleIdentifier.c_str()) ? options.bundleIdentifier.c_str()
                                                                                : kApplicationId;
  GObjectPtr<GtkApplication> app = GObjectPtr<GtkApplication>::adopt(gtk_application_new(id, flags));
  if (options.singleInstance) {
    GError* raw = nullptr;
    const bool registered = g_application_register(G_APPLICATION(app.get()), nullptr, &raw);
    GErrorPtr error(raw);
    // Another instance runs already: it comes forward, and this one leaves its folders alone.
    if (registered && g_application_get_is_remote(G_APPLICATION(app.get())))
      return g_application_run(G_APPLICATION(app.get()), 0, nullptr);  // activates the other one
    if (!registered)
      std::fprintf(stderr, "merova-shop: running without the single-instance check: %s\n",
                   error ? error->message : "no session bus");
  }

  auto created = GtkPlatform::create(options, gpu);
  if (!created) {
    std::fprintf(stderr, "merova-shop: %s\n", created.error().message.c_str());
    return 1;
  }
  std::unique_ptr<GtkPlatform> platform = std::move(created.value());
  platform->ui().setApplication(app.get());

  Run run{*platform, classes, app.get(), false, false, std::nullopt};
  platform->ui().setCloseHandler([&run] {
    endNormally(run);
    return true;  // the window goes with the loop, after applicationWillTerminate
  });
  if (options.quitAfterLoad) {
    const auto delay = Duration(static_cast<long>(*options.quitAfterLoad * 1000.0));
    platform->ui().setLoadFinishedHandler([&run, delay] {
      if (run.quitScheduled) return;
      run.quitScheduled = true;
      mainQueue().postAfter(delay, [&run] { screenshotAndQuit(run); });
    });
  }
  g_signal_connect(app.get(), "activate", G_CALLBACK(onActivate), &run);
  const guint sigint = g_unix_signal_add(SIGINT, onSignal, &run);
  const guint sigterm = g_unix_signal_add(SIGTERM, onSignal, &run);

  const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);

  g_source_remove(sigint);
  g_source_remove(sigterm);
  run.alive.reset();
  // Views and windows go while the GtkApplication is still there.
  platform.reset();
  return run.exitCode.value_or(status);
}

}  // namespace platform::gtk
