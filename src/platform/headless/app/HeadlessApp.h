#pragma once
// The headless backend: the whole platform in memory and a temporary
// folder, on a virtual clock. A test builds one HeadlessApp per simulated
// process; two in a row over the same folders are two launches.
// Simpler than the desktop: it sets no JPEG decoder, so only PNG pictures
// decode (the tests' pictures are PNG).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/composition/PlatformOptions.h"
#include "platform/composition/Services.h"
#include "platform/headless/app/HeadlessQueues.h"
#include "platform/headless/app/VirtualClock.h"
#include "platform/headless/auth/HeadlessAppleID.h"
#include "platform/headless/http/RouteHttpClient.h"
#include "platform/headless/push/HeadlessPush.h"
#include "platform/NetworkMonitor.h"
#include "platform/headless/ui/HeadlessScreen.h"
#include "platform/headless/web/MemoryCookieStore.h"
#include "platform/headless/web/ScriptedWebEngine.h"
#include "platform/posix/TemporaryFolder.h"
#include "platform/ui/ApplicationMain.h"

namespace platform::headless {

// Records what the app handed to the desktop.
class HeadlessApplicationPeer : public ui::ApplicationPeer {
 public:
  void openURL(const URL& url, std::function<void(bool)> completion) override;
  void quit(int exitCode) override { exitCode_ = exitCode; }
  void bringForward() override { ++broughtForward_; }
  ui::ApplicationState applicationState() const override { return state; }

  // Where the simulated application is; tests move it.
  ui::ApplicationState state = ui::ApplicationState::Active;

  // Decides whether an address "opens"; by default every one does.
  std::function<bool(const URL&)> canOpen = [](const URL&) { return true; };
  const std::vector<std::string>& opened() const { return opened_; }
  std::optional<int> exitCode() const { return exitCode_; }
  // How often another start asked for the window.
  int broughtForward() const { return broughtForward_; }

 private:
  std::vector<std::string> opened_;
  std::optional<int> exitCode_;
  int broughtForward_ = 0;
};


class HeadlessApp {
 public:
  // Options with empty folders get temporary ones of their own.
  explicit HeadlessApp(PlatformOptions options = {});
  ~HeadlessApp();
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  // Installs the services; launch() does it too. Fails as the real start does
  // when a folder cannot be created or written.
  Status install();
  // The process is up with these classes but not launched: what reaches it
  // next (activate, open, activateNotification) launches it, as on the desktop.
  void start(const ui::ApplicationClasses& classes);
  // start(), then the launch with these options: application delegate,
  // didFinishLaunching, scene, then every task that is due at once.
  void launch(const ui::ApplicationClasses& classes, const ui::LaunchOptions& options = {});

  // What the desktop does to a started process; each goes through the host
  // as in the GTK backend, then every task that is due runs.
  void activate();
  void open(const std::string& address);
  void activateNotification(const ValueMap& payload);
  void signal(int signalNumber);
  // Normal termination, as when the user quits.
  void terminate();
  ui::ApplicationHost& host() { return *host_; }

  void runUntilIdle() { scheduler_.runUntilIdle(); }
  void advance(Duration d) { scheduler_.advance(d); }
  HeadlessScheduler& scheduler() { return scheduler_; }
  VirtualClock& virtualClock() { return *clock_; }

  // Every web engine created so far, oldest first; null where one was dropped.
  const std::vector<ScriptedWebEngine*>& webEngines() const { return *engines_; }
  // Web engines made from now on start held (ScriptedWebEngine::hold), so a
  // test can look between a load's start and its commit.
  void holdNewWebLoads(bool hold) { *holdNewWebLoads_ = hold; }
  HeadlessApplicationPeer& applicationPeer() { return *peer_; }
  // The HTTP client's route table and its record of requests.
  RouteHttpClient& httpRoutes() { return static_cast<RouteHttpClient&>(*services_.httpClient); }
  // The persistent cookie store of the web views.
  MemoryCookieStore& webCookies();
  const std::vector<nlohmann::json>& traceEvents() const { return services_.trace->events(); }
  // The trace events of one kind.
  std::vector<nlohmann::json> traceEvents(const std::string& kind) const;
  // The push port: the user's permission answer and the registration outcome.
  HeadlessPush& push() { return *push_; }
  // The Apple ID sign-in: what the user does, and each sign-in asked for.
  HeadlessAppleID& appleID() { return *appleID_; }
  // Whether the machine has a network; a test takes it away and brings it back.
  ScriptedNetworkMonitor& network() { return *network_; }
  const PlatformOptions& options() const { return options_; }
  // The application's first window as the user sees it; none before the scene made one.
  std::optional<HeadlessScreen> screen() const;
  Services& services() { return services_; }

 private:
  class UiBackend;
  std::unique_ptr<TemporaryFolder> folders_;
  PlatformOptions options_;
  VirtualClock* clock_;
  HeadlessScheduler scheduler_;
  Services services_;
  std::unique_ptr<ui::ApplicationHost> host_;
  HeadlessApplicationPeer* peer_ = nullptr;
  HeadlessPush* push_ = nullptr;
  HeadlessAppleID* appleID_ = nullptr;
  ScriptedNetworkMonitor* network_ = nullptr;
  // Shared with the engines, which may outlive this record.
  std::shared_ptr<std::vector<ScriptedWebEngine*>> engines_ = std::make_shared<std::vector<ScriptedWebEngine*>>();
  std::shared_ptr<bool> holdNewWebLoads_ = std::make_shared<bool>(false);
  bool installed_ = false;
};

}  // namespace platform::headless
