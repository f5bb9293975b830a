#include "platform/gtk/app/GtkApp.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/app/DisplayHookApplication.h"
#include "platform/gtk/app/GtkApplicationPeer.h"
#include "platform/gtk/app/GtkPlatform.h"
#include "platform/gtk/app/Renderer.h"
#include "platform/gtk/push/MqttPushRegistrar.h"
#include "platform/gtk/ui/GtkUiBackend.h"
#include "platform/gtk/ui/GtkWindowPeer.h"
#include "platform/gtk/ui/Screenshot.h"
#include "platform/push/PushNotice.h"

namespace platform::gtk {
namespace {

struct Run {
  GtkPlatform& platform;
  GtkApplication* app;
  std::unique_ptr<ui::ApplicationHost> host;
  bool held = false, quitScheduled = false, startPageLoaded = false, screenshotTaken = false;
  std::optional<int> exitCode;
  // The badge as the application last set it.
  long badge = 0;
  unsigned notificationsSent = 0;
  // Callbacks that may outlive the loop (a picture still waiting for its frame) check this.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // What the desktop asked for before the keychain was open, in order.
  bool keychainOpen = false;
  std::vector<std::function<void()>> afterKeychain{};
};

// "wayland", "x11" or the display class's own name for another backend.
std::string displayServer(GdkDisplay* display) {
  const std::string type = G_OBJECT_TYPE_NAME(display);
  if (type == "GdkWaylandDisplay") return "wayland";
  if (type == "GdkX11Display") return "x11";
  return type;
}

void endWith(Run& run, int code) { run.host->terminate(code); }

void endNormally(Run& run) { endWith(run, 0); }

// The launch reads the device id: what launches the application waits,
// on the loop, until the keychain is open.
void whenKeychainOpen(Run& run, std::function<void()> step) {
  if (run.keychainOpen) return step();
  run.afterKeychain.push_back(std::move(step));
}

// A keychain that cannot be opened (a keyring that stays locked) ends the
// start: going on would make a new device id in place of the one it holds.
void keychainOpened(Run& run, const Status& status) {
  if (!status) {
    std::fprintf(stderr, "merova-shop: %s\n", status.error().message.c_str());
    run.afterKeychain.clear();
    endWith(run, 1);
    return;
  }
  run.keychainOpen = true;
  for (auto& step : std::exchange(run.afterKeychain, {})) step();
}

// Writes the picture the run asked for, if any and not yet, then goes on;
// `next` learns whether the picture was written (or none was asked for).
void withScreenshot(Run& run, std::function<void(bool)> next) {
  const std::string& file = run.platform.options().screenshotFile;
  if (file.empty() || run.screenshotTaken) return next(true);
  run.screenshotTaken = true;
  GtkWindow* window = run.platform.ui().firstWindow();
  GtkWidget* content = window ? gtk_window_get_child(window) : nullptr;
  if (!content) {
    log("screenshot: no window to take a picture of");
    return next(false);
  }
  writeScreenshotAfterNextFrame(content, file, [next = std::move(next), alive = std::weak_ptr<bool>(run.alive)](Status s) {
    if (alive.expired()) return;
    if (!s) log("screenshot: " + s.error().message);
    next(s.ok());
  });
}

// A run asked for a picture fails without one: callers look at the exit status.
void screenshotAndQuit(Run& run) {
  withScreenshot(run, [&run](bool written) { endWith(run, written ? 0 : 1); });
}

// A signal ends the run normally, with the picture it asked for taken first.
void endBySignal(Run& run, int signalNumber) {
  withScreenshot(run, [&run, signalNumber](bool written) {
    if (written) run.host->signal(signalNumber);
    else endWith(run, 1);
  });
}

// Before the first thing that launches the application.
void prepareLaunch(Run& run) {
  if (run.held || run.host->launched()) return;
  // The loop lives until the application terminates, with or without a window.
  g_application_hold(G_APPLICATION(run.app));
  run.held = true;
}

void onActivate(GApplication*, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  prepareLaunch(run);
  whenKeychainOpen(run, [&run] { run.host->activate(); });
}

// Addresses of our scheme from the desktop, or from another start.
void onOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  prepareLaunch(run);
  for (gint i = 0; i < count; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    if (uri) whenKeychainOpen(run, [&run, address = std::string(uri.get())] { run.host->open(address); });
  }
}

// A push notification's default action; its target is the payload as JSON.
// The app is running but the user was elsewhere, or it starts for it.
void onOpenPush(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  auto payload = ui::parseNotificationPayload(g_variant_get_string(parameter, nullptr));
  if (!payload) {
    log("open-push: " + payload.error().message);
    return;
  }
  const bool running = run.host->launched();
  trace().emit("notification", {{"phase", "activated"}, {"running", running}});
  prepareLaunch(run);
  if (running) {
    trace().emit("delivery", {{"route", "application"}, {"state", "inactive"}});
    if (GtkWindow* window = run.platform.ui().firstWindow()) gtk_window_present(window);
  }
  whenKeychainOpen(run, [&run, payload = payload.value()] { run.host->activateNotification(payload); });
}

// A GVariant string must be UTF-8; the payload reader admits nothing else, this keeps it so.
bool usableTarget(const std::string& json) {
  if (g_utf8_validate(json.data(), static_cast<gssize>(json.size()), nullptr) &&
      json.size() <= ui::kMaxNotificationPayloadBytes)
    return true;
  log("a push that cannot be a notification's target was dropped");
  return false;
}

// A notification whose click comes back as app.open-push with the payload.
void sendNotification(Run& run, const std::string& id, const std::string& title, const std::string& body,
                      const std::string& json) {
  GObjectPtr<GNotification> notification = GObjectPtr<GNotification>::adopt(g_notification_new(title.c_str()));
  if (!body.empty()) g_notification_set_body(notification.get(), body.c_str());
  g_notification_set_default_action_and_target_value(notification.get(), "app.open-push",
                                                     g_variant_new_string(json.c_str()));
  g_application_send_notification(G_APPLICATION(run.app), id.c_str(), notification.get());
  trace().emit("notification", {{"phase", "sent"}, {"id", id}, {"title", title}, {"body", body}});
}

// A push the user did not see in the window: the desktop shows it.
void notifyPush(Run& run, const ValueMap& payload, const std::string& json) {
  if (!usableTarget(json)) return;
  push::PushNotice notice = push::noticeFor(payload, applicationDisplayName());
  sendNotification(run, notice.id.value_or("push-n" + std::to_string(++run.notificationsSent)), notice.title,
                   notice.body, json);
  // As the phone's system does for a push it shows itself: the payload's badge becomes the app's.
  if (notice.badge && run.host->launched() && installed()) application().setApplicationIconBadgeNumber(*notice.badge);
}

// The pushes of a backlog that were not shown one by one: one notification
// with the newest one's title, whose click delivers that newest one.
void summarizePushes(Run& run, const ValueMap& newest, const std::string& json, std::size_t more) {
  if (!usableTarget(json)) return;
  const push::PushNotice notice = push::noticeFor(newest, applicationDisplayName());
  sendNotification(run, "push-summary", notice.title, "외 " + std::to_string(more) + "건", json);
}

// The desktop has no badge on a window; the title carries the count, as
// mail and chat apps do: "Merova (3)".
void showBadge(Run& run) {
  GtkWindow* window = run.platform.ui().firstWindow();
  if (!window) return;  // applied when the window comes
  const std::string plain = applicationDisplayName();
  const std::string title = run.badge > 0 ? plain + " (" + std::to_string(run.badge) + ")" : plain;
  gtk_window_set_title(window, title.c_str());
}

void onWindowActive(GObject* window, GParamSpec*, gpointer) {
  trace().emit("focus", {{"active", gtk_window_is_active(GTK_WINDOW(window)) != FALSE}});
}

void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(onWindowActive), nullptr);
  if (run.badge != 0) showBadge(run);
}

gboolean onSigint(gpointer data) {
  endBySignal(*static_cast<Run*>(data), SIGINT);
  return G_SOURCE_CONTINUE;
}

gboolean onSigterm(gpointer data) {
  endBySignal(*static_cast<Run*>(data), SIGTERM);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int applicationMain(const PlatformOptions& options, const ui::ApplicationClasses& classes,
                    const std::vector<std::string>& addresses, ProcessTuning tuning) {
  // Before GTK starts: the renderer is chosen when the display opens.
  const bool gpu = chooseRenderers();

  // One instance per installation (its id is derived from the container);
  // a D-Bus activated start is that one instance by definition.
  const GApplicationFlags flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN |
                                                                 (options.dbusService      ? G_APPLICATION_IS_SERVICE
                                                                  : options.singleInstance ? G_APPLICATION_DEFAULT_FLAGS
                                                                                           : G_APPLICATION_NON_UNIQUE));
  const char* id = g_application_id_is_valid(options.applicationId.c_str()) ? options.applicationId.c_str()
                                                                               : kApplicationIdentifier;
  // The services start in the instance that runs, before GTK opens the
  // display: the store's first answers travel while GTK starts. With the
  // display open, the launch image decodes and the web processes start.
  std::unique_ptr<GtkPlatform> platform;
  std::optional<Error> failure;
  auto start = [&] {
    if (platform || failure) return;
    auto created = GtkPlatform::create(options, gpu, tuning);
    if (created) platform = std::move(created.value());
    else failure = created.error();
  };
  auto displayOpened = [&platform] {
    if (!platform) return;
    GdkDisplay* display = gdk_display_get_default();
    trace().emit("display", {{"phase", "opened"}, {"server", display ? displayServer(display) : "none"}});
    platform->useDisplay();
    platform->ui().webKit().prewarm();
  };
  GObjectPtr<GtkApplication> app = newApplication(id, flags, DisplayHooks{start, displayOpened});
  // GApplication's own reading of the command line sees only the addresses:
  // none is a plain start ("activate"), some are "open", here or in the
  // instance that runs already.
  std::vector<char*> argv{const_cast<char*>("merova-shop")};
  for (const auto& a : addresses) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);
  if (options.singleInstance) {
    GError* raw = nullptr;
    const bool registered = g_application_register(G_APPLICATION(app.get()), nullptr, &raw);
    GErrorPtr error(raw);
    // Another instance runs already: it gets the activation or the
    // addresses, and this one leaves its folders alone and exits 0.
    if (registered && g_application_get_is_remote(G_APPLICATION(app.get())))
      return g_application_run(G_APPLICATION(app.get()), argc, argv.data());
    if (!registered)
      std::fprintf(stderr, "merova-shop: running without the single-instance check: %s\n",
                   error ? error->message : "no session bus");
  }

  // Without the single-instance check, before the loop starts GTK.
  start();
  if (failure) {
    std::fprintf(stderr, "merova-shop: %s\n", failure->message.c_str());
    return 1;
  }
  platform->ui().setApplication(app.get());

  Run run{*platform, app.get(), nullptr, false, false, false, false, std::nullopt, 0, 0};
  auto peer = std::make_unique<GtkApplicationPeer>(
      [&run](int code) {
        if (run.exitCode) return;
        run.exitCode = code;
        if (run.held) g_application_release(G_APPLICATION(run.app));
        g_application_quit(G_APPLICATION(run.app));
      },
      [&run] {
        if (GtkWindow* window = run.platform.ui().firstWindow()) gtk_window_present(window);
      },
      [&run](long number) {
        run.badge = number;
        showBadge(run);
        GtkWindow* window = run.platform.ui().firstWindow();
        const char* title = window ? gtk_window_get_title(window) : nullptr;
        trace().emit("badge", {{"number", number}, {"title", title ? nlohmann::json(title) : nlohmann::json()}});
      },
      [&run](bool on) { run.platform.ui().setNetworkActivity(on); });
  run.host = std::make_unique<ui::ApplicationHost>(platform->services(), classes, std::move(peer));
  platform->whenKeychainOpen([&run, alive = std::weak_ptr<bool>(run.alive)](const Status& status) {
    if (!alive.expired()) keychainOpened(run, status);
  });

  platform->ui().setCloseHandler([&run] {
    endNormally(run);
    return true;  // the window goes with the loop, after applicationWillTerminate
  });
  if (options.quitAfterLoad) {
    const auto delay = Duration(static_cast<long>(*options.quitAfterLoad * 1000.0));
    platform->ui().setLoadFinishedHandler([&run, delay] {
      run.startPageLoaded = true;
      if (run.quitScheduled) return;
      run.quitScheduled = true;
      mainQueue().postAfter(delay, [&run] { screenshotAndQuit(run); });
    });
    // A start page that never loads would keep a script waiting for ever.
    // A cancelled load was replaced by another one, which decides.
    platform->ui().setLoadFailedHandler([&run](const Error& error) {
      if (run.startPageLoaded || run.quitScheduled || error.is(ErrorDomain::URLLoading, url_error::Cancelled)) return;
      run.quitScheduled = true;
      log("quit-after-load: the start page failed to load: " + error.describe());
      mainQueue().post([&run] { run.host->terminate(1); });
    });
  }
  g_signal_connect(app.get(), "activate", G_CALLBACK(onActivate), &run);
  g_signal_connect(app.get(), "open", G_CALLBACK(onOpen), &run);
  g_signal_connect(app.get(), "window-added", G_CALLBACK(onWindowAdded), &run);
  if (auto* push = dynamic_cast<MqttPushRegistrar*>(platform->services().push.get()))
    push->setDesktop(PushDesktop{
        [&run] {
          GtkWindow* window = run.platform.ui().firstWindow();
          return window && gtk_window_is_active(window);
        },
        [&run](const ValueMap& payload, const std::string& json) { notifyPush(run, payload, json); },
        [&run](const ValueMap& newest, const std::string& json, std::size_t more) {
          summarizePushes(run, newest, json, more);
        }});
  GObjectPtr<GSimpleAction> openPush =
      GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("open-push", G_VARIANT_TYPE_STRING));
  g_signal_connect(openPush.get(), "activate", G_CALLBACK(onOpenPush), &run);
  g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(openPush.get()));
  const guint sigint = g_unix_signal_add(SIGINT, onSigint, &run);
  const guint sigterm = g_unix_signal_add(SIGTERM, onSigterm, &run);

  const int status = g_application_run(G_APPLICATION(app.get()), argc, argv.data());

  g_source_remove(sigint);
  g_source_remove(sigterm);
  run.alive.reset();
  // Views and windows go while the GtkApplication is still there.
  run.host->sceneDelegate().reset();
  platform.reset();
  run.host.reset();
  return run.exitCode.value_or(status);
}

}  // namespace platform::gtk
