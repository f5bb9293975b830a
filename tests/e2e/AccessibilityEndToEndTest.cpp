// The native screens as a screen reader and a keyboard-only user meet them:
// the app's AT-SPI tree read by a real client on the test's own session
// bus, and keys sent through the X server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "AccessibilityClient.h"
#include "AppProcess.h"
#include "DesktopInput.h"
#include "ScreenshotPixels.h"
#include "StoreEndToEnd.h"

namespace {

using nlohmann::json;

// GTK 4.8 gives AT-SPI 2.46 (which has no switch role yet) a switch as a check box.
constexpr const char* kSwitchRole = "check box";

// Every control of the tree takes the focus and has a name of its own, and
// no node of ours is read by its toolkit type.
void expectUsableControls(const std::vector<ReaderNode>& tree, const std::string& screen) {
  int controls = 0;
  for (const auto& n : tree) {
    // The web view's content is the engine's own matter.
    if (n.name != "WebKitWebView") {
      EXPECT_NE(n.name.rfind("Gtk", 0), 0u) << screen << ": a " << n.role << " named " << n.name;
    }
    if (!isControl(n)) continue;
    ++controls;
    EXPECT_EQ(controlProblem(n), "") << screen;
  }
  EXPECT_GT(controls, 0) << screen << ": no control at all";
}

const ReaderNode* find(const std::vector<ReaderNode>& tree, const std::string& role, const std::string& name) {
  for (const auto& n : tree)
    if (n.role == role && n.name == name) return &n;
  return nullptr;
}

// The keyboard's focus ring, as the views draw it.
constexpr contract::Pixel kRing{0x2f, 0x6f, 0xde};

// How many pixels of a picture have the ring's colour.
int ringPixels(const std::string& png) {
  int n = 0;
  for (int x = 0; x < 375; ++x)
    for (const auto& p : contract::columnAt(png, x)) n += contract::near(p, kRing, 12);
  return n;
}

// A picture of the window, kept next to the test's other output, once it shows the ring at (x, y)
// (anywhere, for x < 0).
std::string pictureWithRing(pid_t pid, const std::string& name, int x, int y) {
  const std::string png = (std::filesystem::current_path() / name).string();
  for (int i = 0; i < 40; ++i) {
    const bool ring = screenshotOfWindowOf(pid, png) &&
                      (x < 0 ? ringPixels(png) > 0 : contract::near(contract::pixelAt(png, x, y), kRing, 24));
    if (ring) return png;
    usleep(100 * 1000);
  }
  return "";
}

// A card that blocks the window: a modal dialog, named by its title and described by its message.
void expectModalDialog(const std::vector<ReaderNode>& tree, const std::string& name,
                       const std::string& description) {
  const ReaderNode* dialog = find(tree, "dialog", name);
  ASSERT_TRUE(dialog) << "no dialog named " << name << ":\n" << dump(tree);
  EXPECT_TRUE(dialog->has("modal"));
  EXPECT_EQ(dialog->description, description);
}

bool hasAction(const ReaderNode& n, const std::string& action) {
  return std::find(n.actions.begin(), n.actions.end(), action) != n.actions.end();
}

class AccessibilityEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    startStore(merova::store::test::StartOptions{{"--broker-port", "0"}});
    recordOpensIn(dir.path() + "/opens.txt");
  }
  std::vector<std::string> args(const std::string& install, const std::string& permission = "allow") const {
    auto all = appArgs(install);
    all.insert(all.end(),
               {"--push-gateway", "127.0.0.1:" + std::to_string(store->brokerPort()), "--push-permission", permission});
    return all;
  }
  void startOn(const std::string& path) {
    auto set = client->send("POST", "/admin/settings", json{{"autoNavigate", path}}.dump(),
                            {{"Content-Type", "application/json"}});
    ASSERT_EQ(set.status, 200u) << set.body;
  }
  // The push settings screen, on screen and drawn.
  bool settingsShown(AppProcess& app) {
    return !app.waitFor("present", {{"controller", "PushViewController"}, {"phase", "onScreen"}}, 60).is_null();
  }

  AccessibilityClient reader;
};

TEST_F(AccessibilityEndToEnd, TheSplashIsABusyImageNamedByTheApp) {
  AppProcess app(args("splash"), dir.path() + "/splash.trace.jsonl");
  const bool shown = !app.waitFor("splash", {{"phase", "shown"}}).is_null();
  // The app's name as the desktop shows it: the window's title.
  const auto window = shown ? reader.waitFor(app.pid(), "frame", "메로바 면세점", 10) : std::nullopt;
  const auto image = window ? reader.waitFor(app.pid(), "image", window->name, 10) : std::nullopt;
  const std::string seen = image ? "" : dump(reader.tree(app.pid(), 1));
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(shown) << r.stderrText;
  ASSERT_TRUE(image) << "no image named by the app while the splash stands:\n" << seen;
  EXPECT_TRUE(image->has("busy"));
}

TEST_F(AccessibilityEndToEnd, ThePermissionPopupIsAModalDialogThatKeepsTheKeyboardAndClosesWithEnter) {
  AppProcess app(args("popup"), dir.path() + "/popup.trace.jsonl");
  const bool shown = !app.waitFor("popup", {{"phase", "shown"}, {"name", "permissionNotiPopup"}}).is_null();
  const auto confirm = shown ? reader.waitFor(app.pid(), "push button", "확인") : std::nullopt;
  const auto tree = reader.lastTree();
  ASSERT_TRUE(shown && confirm) << app.finish(SIGKILL).stderrText;
  expectModalDialog(tree, "알림을 켜 두세요",
                    "출국 전 주문 확인, 인도장 위치와 회원 전용 할인 소식을 알림으로 바로 받아 보실 수 있어요.");
  EXPECT_TRUE(hasAction(*confirm, "click"));
  EXPECT_TRUE(find(tree, "heading", "알림을 켜 두세요"));
  expectUsableControls(tree, "the permission popup");

  // The keyboard is on 확인 and stays in the popup: Tab finds nothing else to go to.
  ASSERT_TRUE(pressKeyInWindowOf(app.pid(), "Tab"));
  const auto afterTab = reader.waitFor(app.pid(), "push button", "확인", 5);
  ASSERT_TRUE(afterTab);
  EXPECT_TRUE(afterTab->has("focused")) << "Tab left the popup";
  // The ring around 확인 (24 284 263 48 in the card at 32 150), on the white card.
  EXPECT_NE(pictureWithRing(app.pid(), "focus-ring-card.png", 32 + 24 - 4, 150 + 284 + 24), "");
  ASSERT_TRUE(pressKeyInWindowOf(app.pid(), "Return"));
  const bool closed = !app.waitFor("popup", {{"phase", "closed"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  EXPECT_TRUE(closed) << r.stderrText;
}

TEST_F(AccessibilityEndToEnd, TheSettingsScreenHasAHeaderANamedBackButtonAndASwitchThatSpaceTurns) {
  startOn("/estore/kr/ko/protocol?run=push-setting");
  AppProcess app(args("settings"), dir.path() + "/settings.trace.jsonl");
  ASSERT_TRUE(settingsShown(app)) << app.finish(SIGKILL).stderrText;
  const auto sw = reader.waitFor(app.pid(), kSwitchRole, "혜택·이벤트 알림 받기");
  const auto tree = reader.lastTree();
  ASSERT_TRUE(sw) << dump(tree) << app.finish(SIGKILL).stderrText;
  EXPECT_TRUE(find(tree, "heading", "알림 설정"));
  const ReaderNode* back = find(tree, "push button", "뒤로");
  ASSERT_TRUE(back);
  EXPECT_TRUE(hasAction(*back, "click"));
  EXPECT_FALSE(sw->has("checked"));
  EXPECT_EQ(sw->description, "할인 쿠폰과 기획전 소식을 먼저 알려 드려요.");
  EXPECT_TRUE(hasAction(*sw, "click"));
  expectUsableControls(tree, "the push settings screen");

  // The keyboard starts on the screen's first control; Tab goes on to the switch, Space turns it on.
  reader.listen("checked");
  EXPECT_TRUE(back->has("focused"));
  ASSERT_TRUE(pressKeyInWindowOf(app.pid(), "Tab"));
  // The ring around the switch (274 30 51 31 in the group at 16 114), on the white group over the page.
  EXPECT_NE(pictureWithRing(app.pid(), "focus-ring-page.png", 16 + 274 - 4, 114 + 30 + 15), "");
  ASSERT_TRUE(pressKeyInWindowOf(app.pid(), "space"));
  const bool on = !app.waitFor("pushSetting", {{"phase", "tapped"}, {"selected", true}}).is_null();
  const auto announced = reader.stateChanges("checked", 10);
  const auto after = reader.waitFor(app.pid(), kSwitchRole, "혜택·이벤트 알림 받기", 5);
  ASSERT_TRUE(on) << app.finish(SIGKILL).stderrText;
  // The change is announced, ending on the new state. (The one state update the app makes reaches
  // the client as an unchecked and then a checked event with GTK 4.8 and libatspi 2.46, by key or by
  // the click action alike; a screen reader speaks the last.)
  ASSERT_FALSE(announced.empty()) << "the switch's change was not announced";
  EXPECT_EQ(announced.back(), "혜택·이벤트 알림 받기=1");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->has("checked"));
  EXPECT_TRUE(after->has("focused"));

  // The back button's default action, as a screen reader runs it.
  ASSERT_TRUE(reader.doAction(app.pid(), "push button", "뒤로", "click"));
  const bool dismissed = !app.waitFor("dismiss", {{"controller", "PushViewController"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  EXPECT_TRUE(dismissed) << r.stderrText;
}

TEST_F(AccessibilityEndToEnd, EscapeAndAltLeftLeaveTheSettingsScreen) {
  for (const char* key : {"Escape", "alt+Left"}) {
    SCOPED_TRACE(key);
    startOn("/estore/kr/ko/protocol?run=push-setting");
    AppProcess app(args(std::string("back-") + key), dir.path() + "/back.trace.jsonl");
    ASSERT_TRUE(settingsShown(app)) << app.finish(SIGKILL).stderrText;
    ASSERT_TRUE(pressKeyInWindowOf(app.pid(), key));
    const bool dismissed =
        !app.waitFor("dismiss", {{"controller", "PushViewController"}, {"animated", true}}).is_null();
    AppRun r = app.finish(SIGTERM);
    EXPECT_TRUE(dismissed) << r.stderrText;
  }
}

TEST_F(AccessibilityEndToEnd, TheForcedUpdateCardIsAModalDialogWhoseConfirmTakesEnter) {
  const json body = {
      {"version", "9.0.0"}, {"updateStartDate", "2024-01-01"}, {"storeUrl", "https://apps.apple.com/kr/app/id1?mt=8"}};
  ASSERT_EQ(client->send("POST", "/admin/version", body.dump()).status, 200u);
  AppProcess app(args("update"), dir.path() + "/update.trace.jsonl", {{"MEROVA_RECORD_OPENS_ANSWER", "true"}});
  const bool shown = !app.waitFor("forceUpdate", {{"phase", "shown"}}).is_null();
  const auto confirm = shown ? reader.waitFor(app.pid(), "push button", "확인") : std::nullopt;
  const auto tree = reader.lastTree();
  ASSERT_TRUE(shown && confirm) << app.finish(SIGKILL).stderrText;
  expectModalDialog(tree, "최신버전 업데이트", "더 나은 서비스를 위하여 앱의 업데이트가 필요합니다.");
  EXPECT_TRUE(confirm->has("focused")) << "the keyboard is not on the card";
  expectUsableControls(tree, "the forced-update card");

  ASSERT_TRUE(pressKeyInWindowOf(app.pid(), "Return"));
  AppRun r = app.finish(0, 30);
  EXPECT_TRUE(r.finished) << "Enter did not confirm";
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(recordedOpens(), std::vector<std::string>{"https://apps.apple.com/kr/app/id1?mt=8"});
}

TEST_F(AccessibilityEndToEnd, ThePermissionAlertIsNamedOnceByItsTitleAndDescribedByItsMessage) {
  AppProcess app(args("alert", "ask"), dir.path() + "/alert.trace.jsonl");
  const json alert = app.waitFor("alertShown", {{"title", "\"Merova\"에서 알림을 보내고자 합니다."}});
  const auto allow = !alert.is_null() ? reader.waitFor(app.pid(), "push button", "허용") : std::nullopt;
  const auto tree = reader.lastTree();
  // The keyboard's ring on the alert's buttons: none before a key, then on the one Tab reaches.
  const std::string before = dir.path() + "/alert-before.png", after = "focus-ring-alert.png";
  const bool shot = allow && screenshotOfWindowOf(app.pid(), before) && pressKeyInWindowOf(app.pid(), "Tab") &&
                    !pictureWithRing(app.pid(), after, -1, -1).empty();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(!alert.is_null() && allow) << r.stderrText;
  ASSERT_TRUE(shot) << "no picture of the alert";
  EXPECT_EQ(ringPixels(before), 0);
  EXPECT_GT(ringPixels(after), 200) << "no focus ring on the alert's buttons";
  // Named by the title alone, once.
  expectModalDialog(tree, "\"Merova\"에서 알림을 보내고자 합니다.", alert["message"].get<std::string>());
  expectUsableControls(tree, "the permission alert");
}

}  // namespace
