// What a start of the real app costs beyond the engine: the launch image on
// screen before the main screen is built, nothing written by a start that
// changes nothing, and no GL driver set up for the software renderer.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <csignal>
#include <map>

#include "AppProcess.h"
#include "StoreEndToEnd.h"

namespace {

using nlohmann::json;

class StartupCostEndToEnd : public StoreEndToEnd {
 protected:
  std::string container() const { return dir.path() + "/app"; }
  // Every file of the installation, by path: inode and modification time.
  std::map<std::string, std::pair<ino_t, long long>> filesOf(const std::string& root) const {
    std::map<std::string, std::pair<ino_t, long long>> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // WebKit keeps its own databases; they are the engine's, the bare program has them too.
      if (it->path().string().find("/Library/WebKit") != std::string::npos) continue;
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      out[it->path().string()] = {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    return out;
  }
};

bool hasGpu() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

std::vector<std::string> args(std::vector<std::string> base, const std::vector<std::string>& extra) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

// The store's two requests leave as the process comes up, before GTK opens
// the display, and the launch takes their answers: each reaches the store
// once. The web processes start once the display is open, before the launch
// too: their start-up is most of the first load and runs alongside the
// launch, its first frame and the store's answers. The launch image is on
// screen before the main screen is built.
TEST_F(StartupCostEndToEnd, TheStoresRequestsThenTheDisplayThenTheWebProcessesThenTheLaunchThenTheMainScreen) {
  AppRun r = runApp(args(appArgs("app"), {"--quit-after-load=0"}), dir.path() + "/order.trace.jsonl");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const json display = r.first("display", {{"phase", "opened"}});
  const json processes = r.first("webProcesses", {{"phase", "starting"}});
  const json intro = r.first("screen", {{"root", "IntroViewController"}});
  const json frame = r.first("frame", {{"phase", "first"}});
  const json main = r.first("screen", {{"root", "TabBarController"}});
  ASSERT_FALSE(display.is_null() || intro.is_null() || frame.is_null() || processes.is_null() || main.is_null())
      << r.stderrText;
  const double launch = intro["t"].get<double>();
  const std::string splash = base() + "/estore/kr/ko/getSplashVersion";
  const std::string version = base() + "/estore/kr/ko/getAppVersion?ncode=01&pcode=02";
  for (const std::string& url : {splash, version}) {
    const json sent = r.first("prefetch", {{"phase", "sent"}, {"url", url}});
    const json taken = r.first("prefetch", {{"phase", "taken"}, {"url", url}});
    ASSERT_FALSE(sent.is_null() || taken.is_null()) << url << "\n" << r.stderrText;
    EXPECT_LT(sent["t"].get<double>(), display["t"].get<double>()) << url;
    EXPECT_GT(taken["t"].get<double>(), launch) << url;
  }
  int received = 0;
  for (const auto& req : receivedRequests()) {
    const std::string path = req["path"];
    received += path.find("/getSplashVersion") != std::string::npos || path.find("/getAppVersion") != std::string::npos;
    // The prefetched form post still says what it carries.
    if (path.find("/getSplashVersion") != std::string::npos) {
      std::vector<std::string> types;
      for (const auto& h : req["headers"])
        if (strcasecmp(h[0].get<std::string>().c_str(), "Content-Type") == 0) types.push_back(h[1]);
      EXPECT_EQ(types, std::vector<std::string>{"application/x-www-form-urlencoded"}) << req.dump();
    }
  }
  EXPECT_EQ(received, 2) << "each request reaches the store once";
  EXPECT_LT(display["t"].get<double>(), processes["t"].get<double>());
  EXPECT_LT(processes["t"].get<double>(), launch);
  EXPECT_LT(launch, frame["t"].get<double>());
  EXPECT_LT(frame["t"].get<double>(), main["t"].get<double>());
}

TEST_F(StartupCostEndToEnd, AStartThatChangesNothingWritesNothingInTheInstallation) {
  // The first start installs; the second one learns nothing new.
  AppRun first = runApp(args(appArgs("app"), {"--quit-after-load=0.5"}), dir.path() + "/first.trace.jsonl");
  ASSERT_EQ(first.exitCode, 0) << first.stderrText;
  const auto installed = filesOf(container());
  const auto keychain = filesOf(dir.path() + "/keychain");
  ASSERT_FALSE(installed.empty());
  ASSERT_TRUE(installed.count(container() + "/Library/Preferences/com.merova.shop.plist"));

  AppRun second = runApp(args(appArgs("app"), {"--quit-after-load=0.5"}), dir.path() + "/second.trace.jsonl");
  ASSERT_EQ(second.exitCode, 0) << second.stderrText;
  EXPECT_EQ(filesOf(container()), installed);
  EXPECT_EQ(filesOf(dir.path() + "/keychain"), keychain);
}

TEST_F(StartupCostEndToEnd, WithoutAGpuNoGlDriverIsLoadedInTheAppsProcess) {
  if (hasGpu()) GTEST_SKIP() << "a GPU: GTK draws with GL";
  AppProcess app(args(appArgs("app"), {"--quit-after-load=30"}), dir.path() + "/gl.trace.jsonl");
  const bool loaded = !app.waitFor("load", {{"phase", "finished"}}).is_null();
  std::string maps;
  {
    std::ifstream in("/proc/" + std::to_string(app.pid()) + "/maps");
    maps.assign(std::istreambuf_iterator<char>(in), {});
  }
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(loaded) << r.stderrText;
  ASSERT_FALSE(maps.empty());
  // GDK's GL goes through GLX on X11, WebKit's display probe through EGL:
  // either would load Mesa's vendor library and its driver.
  EXPECT_EQ(maps.find("libGLX_mesa"), std::string::npos);
  EXPECT_EQ(maps.find("libEGL_mesa"), std::string::npos);
  EXPECT_EQ(maps.find("_dri.so"), std::string::npos);
}

}  // namespace
