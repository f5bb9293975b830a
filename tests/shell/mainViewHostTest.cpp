// The main screen on its own, with a recording host instead of the
// application: what it asks of the host, and the page protocol's tables
// as it runs them, the standard ones and one with a command of a test's own.
#include <gtest/gtest.h>

#include "support/AppHarness.h"
#include "support/RecordingShellHost.h"

namespace {

using platform::URL;
using Calls = std::vector<std::string>;

constexpr const char* kStore = "https://127.0.0.1:8443";

// An application that does nothing but show the screen in its window.
struct BareApplication : platform::ui::ApplicationDelegate {
  bool didFinishLaunchingWithOptions(platform::ui::Application&, const platform::ui::LaunchOptions&) override {
    return true;
  }
};
struct ScreenScene : platform::ui::SceneDelegate {
  explicit ScreenScene(std::shared_ptr<::mainView> root) : screen(std::move(root)) {}
  void willConnectToSession(platform::ui::Scene& scene, const platform::ui::SceneSession&,
                            const platform::ui::ConnectionOptions&) override {
    window = scene.makeWindow();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
  }
  std::shared_ptr<::mainView> screen;
  std::shared_ptr<platform::ui::Window> window;
};

struct MainScreenAlone : ::testing::Test {
  // The screen as the window's root, its start page loaded.
  void open(shell::PageProtocol protocol = shell::PageProtocol::standard()) {
    screen = std::make_shared<::mainView>(host, std::move(protocol));
    h.app.launch({[] { return std::make_unique<BareApplication>(); },
                  [this] { return std::make_unique<ScreenScene>(screen); }});
    h.runUntilIdle();
  }
  platform::headless::ScriptedWebEngine& engine() { return h.engine(); }
  // The trace's command lines, without their time.
  std::vector<nlohmann::json> commands() {
    auto out = h.app.traceEvents("command");
    for (auto& e : out) {
      e.erase("t");
      e.erase("event");
    }
    return out;
  }

  AppHarness h;
  RecordingShellHost host;
  std::shared_ptr<::mainView> screen;
};

TEST_F(MainScreenAlone, PageEventsAndCommandsGoToTheHost) {
  open();
  EXPECT_EQ(host.calls, (Calls{"startPageSettled", "procRegisterPush"}));  // committed, finished
  host.calls.clear();

  engine().navigate("merovaostan://showPushSettingView");
  engine().alert("tarneth.PushOk");
  engine().alert("tarneth.PushNo");
  engine().alert(R"(getUserInfoForOstanPromotion:{"userId":"kim01","memberId":12345})");
  engine().alert("getUserInfoForOstanPromotion:not json");
  engine().alert("getUserInfoForOstanPromotion:{}getUserInfoForOstanPromotion:{}");  // taken, nothing handed over
  h.runUntilIdle();
  EXPECT_EQ(host.calls, (Calls{"showPushSetting", "onSettingPush", "offSettingPush", "setEcLogin", "setEcLogin"}));
  ASSERT_EQ(host.handOvers.size(), 2u);
  ASSERT_TRUE(host.handOvers[0]);
  EXPECT_EQ(host.handOvers[0]->at("userId").description(), "kim01");
  EXPECT_EQ(host.handOvers[0]->at("memberId").description(), "12345");
  EXPECT_FALSE(host.handOvers[1]);
  EXPECT_EQ(engine().openDialogs(), 0u);

  host.calls.clear();
  engine().failNextLoad(platform::Error::url(platform::url_error::TimedOut, "unreachable"), false);
  engine().navigate(std::string(kStore) + "/slow");
  h.runUntilIdle();
  EXPECT_EQ(host.calls, (Calls{"startPageSettled"}));
}

TEST_F(MainScreenAlone, TheTraceNamesTheRowOfEachCommand) {
  open();
  engine().navigate("merovaostan://setUID?x=1");
  engine().navigate("merovaostan://LoginAppleID");
  engine().alert("tarneth.PushOk");
  engine().alert("getUserInfoForOstanPromotion {}");
  h.runUntilIdle();
  engine().navigate("https://shop.example/");
  h.runUntilIdle();
  engine().navigate("merovaostan://showPushSettingView");
  engine().alert("tarneth.PushOk");  // an ordinary alert here: no command line
  h.runUntilIdle();
  EXPECT_EQ(commands(), (std::vector<nlohmann::json>{
                            {{"kind", "url"}, {"name", "setUID"}, {"row", "setUID"}},
                            {{"kind", "url"}, {"name", "LoginAppleID"}, {"row", "none"}},
                            {{"kind", "alert"}, {"row", "push-on"}},
                            {{"kind", "alert"}, {"row", "hand-over-ignored"}},
                            {{"kind", "url"}, {"refused", "merovaostan://showPushSettingView"}, {"row", "showPushSettingView"}},
                        }));
  EXPECT_EQ(host.calls, (Calls{"startPageSettled", "procRegisterPush", "onSettingPush", "startPageSettled",
                               "procRegisterPush"}));
}

// The recipe for a new URL command, followed by a test: one row with its
// handler, added to the standard tables, and nothing else changed.
TEST_F(MainScreenAlone, ANewURLCommandIsOneRowAndItsHandler) {
  std::vector<std::string> asked;
  auto protocol = shell::PageProtocol::standard();
  protocol.urlCommands.push_back({"showCart", shell::hostIs("showCart"), [&](::mainView& view, const URL& url) {
                                    for (const auto& item : url.queryItems())
                                      if (item.name == "id") asked.push_back(item.value.value_or(""));
                                    view.reTurnWebPage(std::string(kStore) + "/cart");
                                  }});
  open(std::move(protocol));

  engine().navigate("merovaostan://showCart?id=7");
  engine().navigate("merovaostan://showcart?id=8");  // hosts are exact
  h.runUntilIdle();
  EXPECT_EQ(asked, std::vector<std::string>{"7"});
  ASSERT_EQ(engine().requests().size(), 2u);
  EXPECT_EQ(engine().requests()[1].url.path(), "/cart");
  EXPECT_EQ(engine().requests()[1].headers.size(), 3u);  // a shell request
  const auto decisions = h.app.traceEvents("decision");
  ASSERT_GE(decisions.size(), 2u);
  EXPECT_EQ(decisions[1]["url"], "merovaostan://showCart?id=7");
  EXPECT_EQ(decisions[1]["rule"], "url-command");
  EXPECT_EQ(decisions[1]["policy"], "cancel");
  ASSERT_FALSE(commands().empty());
  EXPECT_EQ(commands()[0]["row"], "showCart");

  // Like every command, it counts only from a store page.
  engine().navigate("https://shop.example/");
  h.runUntilIdle();
  engine().navigate("merovaostan://showCart?id=9");
  h.runUntilIdle();
  EXPECT_EQ(asked, std::vector<std::string>{"7"});
  EXPECT_EQ(commands().back()["refused"], "merovaostan://showCart?id=9");
  EXPECT_EQ(commands().back()["row"], "showCart");
}

}  // namespace
