// The start path on whichever display server the run has: ctest runs this
// under Xvfb and again under a headless Wayland compositor. The start page
// loads, an address reaches the running instance, a push's alert comes on
// screen, SIGTERM ends the app with a picture of its window.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "AppProcess.h"
#include "NotificationServer.h"
#include "ScreenshotPixels.h"
#include "StoreEndToEnd.h"
#include "platform/Image.h"

namespace {

using nlohmann::json;

class DisplayServerEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    startStore(merova::store::test::StartOptions{{"--broker-port", "0"}});
    ASSERT_TRUE(notifications.ready());
  }
  std::vector<std::string> args(std::vector<std::string> extra = {}) const {
    auto all = appArgs("a");
    all.insert(all.end(), {"--push-gateway", "127.0.0.1:" + std::to_string(store->brokerPort()), "--push-permission",
                           "allow"});
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }
  // The server the runner set up; Xvfb's runner names none.
  static std::string expectedServer() {
    const char* wanted = std::getenv("MEROVA_EXPECT_DISPLAY_SERVER");
    return wanted ? wanted : "x11";
  }
  NotificationServer notifications;
};

TEST_F(DisplayServerEndToEnd, TheStartPageAnAddressAPushAndSigtermOnThisDisplayServer) {
  const std::string shot = dir.path() + "/window.png";
  AppProcess app(args({"--screenshot", shot}), dir.path() + "/a.trace.jsonl");
  const json opened = app.waitFor("display", {{"phase", "opened"}});
  ASSERT_FALSE(opened.is_null()) << app.finish(SIGKILL, 5).stderrText;
  EXPECT_EQ(opened["server"], expectedServer());
  const std::string start = base() + "/estore/kr/ko?uiel=Mobile&isAppConnect=Y";
  ASSERT_FALSE(app.waitFor("load", {{"phase", "finished"}, {"url", start}}).is_null()) << app.finish(SIGKILL, 5).stderrText;
  ASSERT_FALSE(app.waitFor("log", {{"line", "push token saved: success 0000 registered"}}).is_null())
      << app.finish(SIGKILL, 5).stderrText;
  ASSERT_FALSE(app.waitFor("splash", {{"phase", "removed"}}).is_null()) << app.finish(SIGKILL, 5).stderrText;

  // Another start of the installation hands its address to this one.
  const std::string path = "/estore/kr/ko/product/10002";
  AppRun second = runApp(args({"merovaostan://127.0.0.1:" + std::to_string(store->port()) + path}),
                         dir.path() + "/second.trace.jsonl", 30);
  EXPECT_TRUE(second.finished);
  EXPECT_EQ(second.exitCode, 0) << second.stderrText;
  EXPECT_FALSE(app.waitFor("load", {{"phase", "finished"}, {"url", base() + path}}).is_null());

  const auto sent = client->send("POST", "/admin/push/send",
                                 json{{"title", "메로바 특가 안내"}, {"body", "오늘 하루 20% 할인"}, {"all", true}}.dump());
  EXPECT_EQ(sent.status, 200u) << sent.body;
  // Xvfb without a window manager gives the window the focus; a headless Weston
  // has no seat, so its window is never active and the push is a notification
  // until the user clicks it.
  if (expectedServer() == "wayland") {
    const auto shown = notifications.waitForCount(1);
    EXPECT_FALSE(app.waitFor("delivery", {{"route", "notification"}, {"reason", "window not active"}}).is_null());
    EXPECT_TRUE(shown.size() == 1 && notifications.invoke(shown[0].id));
    EXPECT_FALSE(app.waitFor("delivery", {{"route", "application"}, {"state", "inactive"}}).is_null());
  } else {
    EXPECT_FALSE(app.waitFor("delivery", {{"route", "application"}, {"state", "active"}}).is_null());
  }
  const bool onScreen = !app.waitFor("push", {{"alertOnScreen", "메로바 특가 안내"}}).is_null();

  AppRun r = app.finish(SIGTERM, 10);
  ASSERT_TRUE(r.finished) << r.stderrText;
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(onScreen) << r.stderrText;
  EXPECT_TRUE(r.logged("SIGTERM: terminating normally"));
  EXPECT_EQ(r.events("app").back().value("phase", ""), "terminated");

  // The window as drawn: the phone's size, the alert's light card in the middle
  // of the page dimmed behind it.
  auto image = platform::Image::load(shot);
  ASSERT_TRUE(image) << r.stderrText;
  EXPECT_EQ(image->width(), 375);
  EXPECT_EQ(image->height(), 667);
  const auto card = contract::pixelAt(shot, 187, 333), corner = contract::pixelAt(shot, 5, 660);
  ASSERT_TRUE(card && corner);
  EXPECT_GT(card->r + card->g + card->b, 3 * 0xe0) << card->r << "," << card->g << "," << card->b;
  EXPECT_LT(corner->r + corner->g + corner->b, 3 * 0xd0) << corner->r << "," << corner->g << "," << corner->b;
  if (const char* keep = std::getenv("MEROVA_KEEP_SCREENSHOTS")) {
    const std::string copy = "cp '" + shot + "' '" + keep + "/window-" + expectedServer() + ".png'";
    EXPECT_EQ(std::system(copy.c_str()), 0);
  }
}

}  // namespace
