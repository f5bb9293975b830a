// The permission popup and the push settings screen in the real window, with
// clicks as a person gives them, against the store's push-messaging service.
#include <gtest/gtest.h>

#include <csignal>

#include "AppProcess.h"
#include "DesktopInput.h"
#include "ScreenshotPixels.h"
#include "StoreEndToEnd.h"
#include "platform/Image.h"

namespace {

using nlohmann::json;

// Where the app's interface files put things, in window points.
constexpr int kConfirmX = 187, kConfirmY = 458;  // the popup's "확인"
constexpr int kSwitchX = 315, kSwitchY = 159;    // the settings screen's switch
constexpr int kBackX = 26, kBackY = 46;          // its back button

class PushScreensEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    startStore(merova::store::test::StartOptions{{"--broker-port", "0"}});
    brokerPort = store->brokerPort();
  }
  std::vector<std::string> args(const std::string& install) const {
    auto all = appArgs(install);
    all.insert(all.end(), {"--push-gateway", "127.0.0.1:" + std::to_string(brokerPort), "--push-permission", "allow"});
    return all;
  }
  void startOn(const std::string& path) {
    auto set = client->send("POST", "/admin/settings", json{{"autoNavigate", path}}.dump(),
                            {{"Content-Type", "application/json"}});
    ASSERT_EQ(set.status, 200u) << set.body;
  }
  // The one device the service knows.
  json device() {
    auto reply = client->send("GET", "/admin/push/devices");
    EXPECT_EQ(reply.status, 200u) << reply.error;
    const json all = json::parse(reply.body);
    return all.size() == 1 ? all.begin().value() : json();
  }
  // A picture of the window once it shows `want` at (x, y); pictures are taken until it does.
  std::string pictureShowing(AppProcess& app, const std::string& name, int x, int y, contract::Pixel want) {
    const std::string png = dir.path() + "/" + name;
    for (int i = 0; i < 50; ++i) {
      if (screenshotOfWindowOf(app.pid(), png) && contract::near(contract::pixelAt(png, x, y), want, 24)) return png;
      app.waitFor("never", {}, 1);  // lets the app draw a moment, then looks again
    }
    return "";
  }

  std::uint16_t brokerPort = 0;
};

TEST_F(PushScreensEndToEnd, ThePermissionPopupComesOnceAfterTheSplashAndClosesOnConfirm) {
  {
    AppProcess app(args("a"), dir.path() + "/a1.trace.jsonl");
    const bool shown = !app.waitFor("popup", {{"phase", "shown"}, {"name", "permissionNotiPopup"}}).is_null();
    // The confirm button is the shop's navy, and drawn.
    const std::string png =
        shown ? pictureShowing(app, "permission-popup.png", kConfirmX - 60, kConfirmY, {0x1d, 0x1a, 0x2f}) : "";
    const bool clicked = !png.empty() && clickInWindowOf(app.pid(), kConfirmX, kConfirmY);
    const bool closed = clicked && !app.waitFor("popup", {{"phase", "closed"}}).is_null();
    AppRun r = app.finish(SIGTERM);
    ASSERT_TRUE(shown && !png.empty() && clicked && closed) << r.stderrText;
    EXPECT_TRUE(r.logged("## loadPopupView: permissionNotiPopup"));
    // The card is white over the dimmed page.
    EXPECT_TRUE(contract::near(contract::pixelAt(png, 60, 170), {0xff, 0xff, 0xff}));
  }
  AppProcess app(args("a"), dir.path() + "/a2.trace.jsonl");
  const bool removed = !app.waitFor("splash", {{"phase", "removed"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(removed) << r.stderrText;
  EXPECT_TRUE(r.first("popup").is_null());
  EXPECT_FALSE(r.logged("## loadPopupView: permissionNotiPopup"));
}

// A first start asks for the notification permission over everything, the splash included, and the app's
// own popup comes only once that is answered.
TEST_F(PushScreensEndToEnd, TheFirstStartShowsOnePromptAtATime) {
  auto all = appArgs("first");
  all.insert(all.end(), {"--push-gateway", "127.0.0.1:" + std::to_string(brokerPort), "--push-permission", "ask"});
  AppProcess app(all, dir.path() + "/first.trace.jsonl");
  const bool asked = !app.waitFor("alertShown", {{"title", "\"Merova\"에서 알림을 보내고자 합니다."}}).is_null();
  const bool splash = asked && !app.waitFor("splash", {{"phase", "shown"}}).is_null();
  // While the splash stands, the alert's dimming lies over it: no channel above 60 % of the artwork's own.
  auto artwork = platform::Image::load(dir.path() + "/first/Documents/new_splash.png");
  const std::string png = dir.path() + "/first-start.png";
  bool dimmed = false;
  for (int i = 0; i < 20 && splash && artwork && !dimmed; ++i) {
    const auto seen = screenshotOfWindowOf(app.pid(), png) ? contract::pixelAt(png, 4, 300) : std::nullopt;
    const size_t at = (static_cast<size_t>(600) * artwork->width() + 8) * 4;
    const int own[3] = {artwork->rgba()[at], artwork->rgba()[at + 1], artwork->rgba()[at + 2]};
    dimmed = seen && seen->r <= own[0] * 6 / 10 + 4 && seen->g <= own[1] * 6 / 10 + 4 && seen->b <= own[2] * 6 / 10 + 4 &&
             seen->r + seen->g + seen->b > 0;
    if (!dimmed) app.waitFor("never", {}, 1);
  }
  // The splash goes; the app's popup still waits for the answer.
  const bool faded = splash && !app.waitFor("splash", {{"phase", "removed"}}).is_null();
  const bool early = faded && !app.waitFor("popup", {{"phase", "shown"}}, 2).is_null();
  // Enter answers the alert with its default button, 허용; then the popup comes.
  const bool answered = faded && pressKeyInWindowOf(app.pid(), "Return") &&
                        !app.waitFor("log", {{"line", "didRegisterUserNotificationSettings"}}).is_null();
  const json popup = answered ? app.waitFor("popup", {{"phase", "shown"}, {"name", "permissionNotiPopup"}}) : json();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(asked && splash && artwork) << r.stderrText;
  EXPECT_TRUE(dimmed) << "the splash is not under the alert's dimming: " << png;
  ASSERT_TRUE(faded) << r.stderrText;
  EXPECT_FALSE(early) << "the popup came while the permission alert was up";
  ASSERT_TRUE(answered) << r.stderrText;
  EXPECT_FALSE(popup.is_null()) << r.stderrText;
}

TEST_F(PushScreensEndToEnd, TheSettingsScreenSwitchesTheMarketingFlagAtTheServiceWithTheToast) {
  startOn("/estore/kr/ko/protocol?run=push-setting");
  AppProcess app(args("s"), dir.path() + "/s.trace.jsonl");
  const bool registered = !app.waitFor("log", {{"line", "push token saved: success 0000 registered"}}).is_null();
  const bool presented =
      !app.waitFor("present",
                   {{"controller", "PushViewController"}, {"phase", "shown"}, {"style", "overCurrentContext"}})
           .is_null();
  const json loaded = app.waitFor("pushSetting", {{"phase", "loaded"}});
  // The click waits until the screen has been drawn where it lands, however long a busy machine takes.
  const bool onScreen =
      !app.waitFor("present", {{"controller", "PushViewController"}, {"phase", "onScreen"}}, 60).is_null();
  ASSERT_TRUE(registered && presented && !loaded.is_null() && onScreen) << app.finish(SIGKILL).stderrText;
  EXPECT_EQ(loaded["selected"], false);
  EXPECT_EQ(device()["marketing"], false);

  // On: the switch turns at once, the service gets the consent, the toast confirms it.
  ASSERT_TRUE(clickInWindowOf(app.pid(), kSwitchX, kSwitchY));
  const bool on = !app.waitFor("pushSetting", {{"phase", "tapped"}, {"selected", true}}).is_null();
  const json consent = app.waitFor("toast", {{"phase", "shown"}});
  const std::string png = pictureShowing(app, "push-settings.png", kSwitchX - 18, kSwitchY, {0x7c, 0x55, 0x7c});
  ASSERT_TRUE(on && !consent.is_null()) << app.finish(SIGKILL).stderrText;
  EXPECT_NE(consent["text"].get<std::string>().find("기준으로 알림 서비스 수신동의가 정상적으로 처리되었습니다."),
            std::string::npos);
  EXPECT_FALSE(png.empty()) << "the switch never showed its on state";
  EXPECT_EQ(device()["marketing"], true);
  EXPECT_EQ(device()["notification"], true);

  // Off again, once the first toast has gone.
  ASSERT_FALSE(app.waitFor("toast", {{"phase", "gone"}}).is_null());
  ASSERT_TRUE(clickInWindowOf(app.pid(), kSwitchX, kSwitchY));
  const bool off = !app.waitFor("pushSetting", {{"phase", "tapped"}, {"selected", false}}).is_null();
  const std::string text = consent["text"];
  const std::string date = text.substr(0, text.find(" 기준으로"));
  const json refusal = app.waitFor(
      "toast", {{"phase", "shown"}, {"text", date + " 기준으로 알림 서비스 수신거부가 정상적으로 처리되었습니다."}});
  ASSERT_TRUE(off && !refusal.is_null()) << app.finish(SIGKILL).stderrText;
  EXPECT_EQ(device()["marketing"], false);

  ASSERT_TRUE(clickInWindowOf(app.pid(), kBackX, kBackY));
  const bool dismissed = !app.waitFor("dismiss", {{"controller", "PushViewController"}, {"animated", true}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(dismissed) << r.stderrText;
  EXPECT_EQ(device()["flagUpdates"], 2);
}

}  // namespace
