#pragma once
// One simulated process of the app on the headless backend. Two harnesses
// in a row over the same folders are two launches of one installation.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "app/SceneDelegate.h"
#include "app/VersionManager.h"
#include "core/GlobalObject.h"
#include "core/Settings.h"
#include "platform/composition/Container.h"
#include "platform/headless/app/HeadlessApp.h"
#include "platform/posix/PlistUserDefaults.h"
#include "shell/mainView.h"

struct AppHarness {
  explicit AppHarness(platform::PlatformOptions options = {}) : app(std::move(options)) {
    GlobalObject::resetSharedInstance();
    VersionManager::resetSharedInstance();
    setSiteSettings(SiteSettings{});
  }
  ~AppHarness() {
    GlobalObject::resetSharedInstance();
    VersionManager::resetSharedInstance();
  }

  // Installs the platform without launching, for tests of single parts.
  void install() { ASSERT_TRUE(app.install().ok()); }
  static platform::ui::ApplicationClasses classes() {
    return {[] { return std::make_unique<AppDelegate>(); }, [] { return std::make_unique<SceneDelegate>(); }};
  }
  void launch(const platform::ui::LaunchOptions& options = {}) { app.launch(classes(), options); }

  void runUntilIdle() { app.runUntilIdle(); }
  AppDelegate& delegate() { return AppDelegate::shared(); }
  ::mainView& main() { return *delegate().mainView; }
  platform::headless::ScriptedWebEngine& engine() { return *app.webEngines().at(0); }
  platform::UserDefaults& defaults() { return platform::standardUserDefaults(); }
  GlobalObject& global() { return GlobalObject::sharedInstance(); }
  std::optional<std::string> stored(const std::string& key) { return defaults().string(key); }
  std::optional<std::string> shared(const std::string& key) { return global().shared(key); }
  std::vector<std::string> logLines() const {
    std::vector<std::string> out;
    for (const auto& e : app.traceEvents("log")) out.push_back(e["line"]);
    return out;
  }
  bool logged(const std::string& line) const {
    for (const auto& l : logLines())
      if (l == line) return true;
    return false;
  }

  platform::headless::HeadlessApp app;
};

// Options for a second launch of the same installation.
inline platform::PlatformOptions sameInstallation(const AppHarness& h) { return h.app.options(); }
