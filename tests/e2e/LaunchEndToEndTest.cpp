// The real app's start and end: signals, another start of the single
// instance on the session bus, and a start page that cannot load.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppProcess.h"
#include "StoreProcess.h"
#include "platform/Files.h"

namespace {

using merova::store::test::TempDir;
using nlohmann::json;

// A loopback port that refuses connections for as long as this lives:
// bound, never listening, so no one else can take it meanwhile.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class LaunchEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(closed.port(), 0); }
  // The default installation of a user of its own: one instance per session bus.
  std::map<std::string, std::string> user() const {
    return {{"XDG_DATA_HOME", dir.path() + "/data"}, {"XDG_CONFIG_HOME", dir.path() + "/config"}};
  }
  std::string trace(const std::string& name) const { return dir.path() + "/" + name + ".trace.jsonl"; }

  TempDir dir;
  ClosedPort closed;
};

TEST_F(LaunchEndToEnd, AStartPageThatCannotLoadEndsAQuitAfterLoadRunWithAnError) {
  AppRun r = runApp({"--base-url", closed.origin(), "--container", dir.path() + "/c", "--keychain-dir",
                     dir.path() + "/k", "--quit-after-load=1"},
                    trace("a"), 60, user());
  ASSERT_TRUE(r.finished) << "the run did not end by itself\n" << r.stderrText;
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;
  bool explained = false;
  for (const auto& e : r.events("log"))
    explained = explained || e.value("line", "").rfind("quit-after-load: the start page failed to load: ", 0) == 0;
  EXPECT_TRUE(explained) << r.stderrText;
  EXPECT_FALSE(r.first("app", {{"phase", "willTerminate"}}).is_null());
  EXPECT_FALSE(r.first("app", {{"phase", "terminated"}, {"exitCode", 1}}).is_null());
}

// The push-messaging client's state holds the device's id at its service: a
// start that cannot read it says so and ends before anything could replace it.
TEST_F(LaunchEndToEnd, AnUnreadablePushStateStopsTheStartWithAClearErrorAndStaysAsItWas) {
  const std::string library = dir.path() + "/c/Library";
  ASSERT_TRUE(platform::files::ensurePrivateDirectory(library).ok());
  const std::string state = library + "/push-client.json";
  ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
  AppRun r = runApp({"--base-url", closed.origin(), "--container", dir.path() + "/c", "--keychain-dir",
                     dir.path() + "/k", "--quit-after-load=1"},
                    trace("push-state"), 60, user());
  ASSERT_TRUE(r.finished) << r.stderrText;
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;
  EXPECT_NE(r.stderrText.find("merova-shop: cannot read the push-messaging client's state: cannot read " + state),
            std::string::npos)
      << r.stderrText;
  EXPECT_TRUE(r.first("app", {{"phase", "didFinishLaunching"}}).is_null()) << "the app itself never started";
  struct stat after {};
  ASSERT_EQ(::lstat(state.c_str(), &after), 0);
  EXPECT_TRUE(S_ISFIFO(after.st_mode));
  EXPECT_FALSE(platform::files::exists(state + ".corrupt"));
}

TEST_F(LaunchEndToEnd, OtherStartsGoToTheRunningInstanceAndSigtermEndsItNormally) {
  AppProcess first({"--base-url", closed.origin(), "--keychain-dir", dir.path() + "/k"}, trace("first"), user());
  ASSERT_TRUE(first.started());
  ASSERT_FALSE(first.waitFor("app", {{"phase", "didFinishLaunching"}}).is_null())
      << first.finish(SIGKILL, 5).stderrText;

  // A start with an address hands it over and exits 0, leaving the installation alone.
  AppRun second = runApp({"merovaostan://setUID?uid=7"}, trace("second"), 30, user());
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(second.exitCode, 0) << second.stderrText;
  EXPECT_FALSE(platform::files::exists(trace("second")));
  EXPECT_FALSE(first.waitFor("app", {{"phase", "openURL"}, {"url", "merovaostan://setUID?uid=7"}}).is_null());

  // A plain start brings the window forward.
  AppRun third = runApp({}, trace("third"), 30, user());
  ASSERT_TRUE(third.finished);
  EXPECT_EQ(third.exitCode, 0) << third.stderrText;
  EXPECT_FALSE(first.waitFor("app", {{"phase", "activated"}}).is_null());

  AppRun r = first.finish(SIGTERM, 30);
  ASSERT_TRUE(r.finished) << r.stderrText;
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(r.logged("SIGTERM: terminating normally")) << r.stderrText;
  EXPECT_FALSE(r.first("app", {{"phase", "willTerminate"}}).is_null());
  EXPECT_EQ(r.events("app").back().value("phase", ""), "terminated");
  // One launch only: the other starts did not launch this process again.
  int launches = 0;
  for (const auto& e : r.events("app")) launches += e.value("phase", "") == "didFinishLaunching";
  EXPECT_EQ(launches, 1);
}

// What a click on a desktop notification does when the app is not running:
// D-Bus starts the service, then activates the notification's action.
TEST_F(LaunchEndToEnd, ANotificationActionStartsTheAppWithThePushAsLaunchOption) {
  AppProcess app({"--base-url", closed.origin(), "--keychain-dir", dir.path() + "/k", "--gapplication-service"},
                 trace("service"), user());
  ASSERT_TRUE(app.started());
  ASSERT_EQ(std::system("gdbus wait --session --timeout 30 com.merova.shop"), 0);
  auto action = [](const std::string& payload) {
    const std::string call =
        "gdbus call --session --dest com.merova.shop --object-path /com/merova/shop --method "
        "org.freedesktop.Application.ActivateAction open-push \"[<'" +
        payload + "'>]\" '{}' >/dev/null";
    return std::system(call.c_str());
  };
  ASSERT_EQ(action(R"({\"i\":5,\"aps\":{\"alert\":\"Sale\"}})"), 0);
  const json launch = app.waitFor("app", {{"phase", "didFinishLaunching"}});
  ASSERT_FALSE(launch.is_null()) << app.finish(SIGKILL, 5).stderrText;
  EXPECT_EQ(launch["launchOptions"], json::array({"UIApplicationLaunchOptionsRemoteNotificationKey"}));

  // A later one reaches the running app; one that is not a payload is logged and dropped.
  ASSERT_EQ(action(R"({\"i\":6})"), 0);
  EXPECT_FALSE(app.waitFor("app", {{"phase", "didReceiveRemoteNotification"}}).is_null());
  ASSERT_EQ(action("not json"), 0);
  EXPECT_FALSE(app.waitFor("log", {{"line", "open-push: notification payload: not JSON"}}).is_null());

  AppRun r = app.finish(SIGTERM, 30);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.events("app").size(), 4u);  // launched once, one push, then the end
}

}  // namespace
