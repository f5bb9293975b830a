#include <gtest/gtest.h>

#include <fstream>

#include "app/ShowHideBar.h"
#include "platform/Files.h"
#include "support/AppHarness.h"

namespace {

using platform::Value;

TEST(Launch, SeedsTheDefaultsOnDiskWithoutOverwriting) {
  AppHarness first;
  first.launch();
  platform::PlistUserDefaults onDisk(platform::layoutOf(first.app.options()).defaultsFile());
  for (const char* key : {"UD_PUSH_ID", "UD_USER_ID", "UD_USER_TOKEN"}) EXPECT_EQ(onDisk.string(key), "") << key;
  EXPECT_EQ(onDisk.string("UD_AUTO_LOGIN_FLAG"), "0");

  // A value stored before is kept by the next launch's seeding.
  first.defaults().set("UD_PUSH_ID", "abc123");
  first.defaults().synchronize();
  auto options = sameInstallation(first);
  AppHarness second(options);
  second.launch();
  EXPECT_EQ(second.stored("UD_PUSH_ID"), "abc123");
}

TEST(Launch, DeviceIdentifierIsKeptInTheKeychainAcrossInstallations) {
  platform::TemporaryFolder keychain;
  platform::PlatformOptions a, b;
  a.keychainDir = b.keychainDir = keychain.keychain();
  platform::TemporaryFolder containers;
  a.containerDir = containers.container() + "/a";
  b.containerDir = containers.container() + "/b";

  std::string first;
  {
    AppHarness h(a);
    h.launch();
    first = *h.shared("SD_UDID");
    EXPECT_TRUE(platform::isUuidText(first)) << first;
    EXPECT_EQ(first, platform::device().identifierForVendor());
    EXPECT_EQ(GlobalObject::getKeychainItemForKey("UDID"), first);
  }
  AppHarness h(b);
  h.launch();
  EXPECT_NE(platform::device().identifierForVendor(), first);  // a new installation
  EXPECT_EQ(h.shared("SD_UDID"), first);
}

TEST(Launch, EmptyKeychainIdentifierIsReplaced) {
  AppHarness h;
  h.install();
  GlobalObject::setKeychainItem("", "UDID");
  h.launch();
  EXPECT_EQ(h.shared("SD_UDID"), platform::device().identifierForVendor());
  EXPECT_EQ(GlobalObject::getKeychainItemForKey("UDID"), platform::device().identifierForVendor());
}

TEST(Launch, LoginValuesAreKeptOnlyWithAutoLogin) {
  struct Case {
    platform::OptionalValue flag, userId;
    std::string sdUser, udUser, udToken;
  } cases[] = {
      {Value("1"), Value("member"), "member", "member", "tok"},
      {Value("0"), Value("member"), "", "", ""},
      {Value("1"), Value(""), "", "", ""},
      {std::nullopt, Value("member"), "", "", ""},
      {Value("Y"), Value("member"), "", "", ""},
  };
  for (const auto& c : cases) {
    AppHarness h;
    h.install();
    h.defaults().set("UD_AUTO_LOGIN_FLAG", c.flag);
    h.defaults().set("UD_USER_ID", c.userId);
    h.defaults().set("UD_USER_TOKEN", "tok");
    h.launch();
    EXPECT_EQ(h.shared("SD_USER_ID"), c.sdUser);
    EXPECT_EQ(h.shared("SD_USER_TOKEN"), c.udToken);
    EXPECT_EQ(h.stored("UD_USER_ID"), c.udUser);
    EXPECT_EQ(h.stored("UD_USER_TOKEN"), c.udToken);
    EXPECT_FALSE(h.shared("SD_LOGIN_STATE"));
    EXPECT_FALSE(GlobalObject::isLogin());
  }
}

TEST(Launch, TerminationClearsOnlyALoginWithoutAutoLogin) {
  enum class Before { LoggedOut, LoginWithoutAutoLogin, LoginWithAutoLogin, RelaunchedWithAutoLogin };
  struct Case {
    Before before;
    // After termination: stored id, token and flag; shared id, token and login state.
    std::string udUser, udToken, flag, sdUser, sdToken;
    std::optional<std::string> loginState;
  } cases[] = {
      {Before::LoggedOut, "", "", "0", "", "", std::nullopt},
      {Before::LoginWithoutAutoLogin, "", "", "0", "", "", "N"},
      {Before::LoginWithAutoLogin, "member", "reg", "1", "member", "reg", "Y"},
      // Restored from the last run: not a login of this run, so nothing is cleared.
      {Before::RelaunchedWithAutoLogin, "member", "reg", "1", "member", "reg", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    platform::PlatformOptions options;
    std::unique_ptr<AppHarness> earlier;
    if (c.before == Before::RelaunchedWithAutoLogin) {
      earlier = std::make_unique<AppHarness>();
      earlier->launch();
      earlier->global().setLogInInfo("member", "reg", true);
      earlier->app.terminate();
      options = sameInstallation(*earlier);
    }
    AppHarness h(options);
    h.launch();
    h.defaults().set("UD_PUSH_ID", "push-1");
    if (c.before == Before::LoginWithoutAutoLogin) h.global().setLogInInfo("member", "reg", false);
    if (c.before == Before::LoginWithAutoLogin) h.global().setLogInInfo("member", "reg", true);
    h.app.terminate();
    EXPECT_EQ(h.app.applicationPeer().exitCode(), 0);
    platform::PlistUserDefaults onDisk(platform::layoutOf(h.app.options()).defaultsFile());
    EXPECT_EQ(onDisk.string("UD_USER_ID"), c.udUser);
    EXPECT_EQ(onDisk.string("UD_USER_TOKEN"), c.udToken);
    EXPECT_EQ(onDisk.string("UD_AUTO_LOGIN_FLAG"), c.flag);
    EXPECT_EQ(h.shared("SD_USER_ID"), c.sdUser);
    EXPECT_EQ(h.shared("SD_USER_TOKEN"), c.sdToken);
    EXPECT_EQ(h.shared("SD_LOGIN_STATE"), c.loginState);
    // The clean-up touches the login only.
    EXPECT_EQ(h.stored("UD_PUSH_ID"), "push-1");
  }
}

TEST(Launch, AutoLoginSurvivesARestart) {
  AppHarness first;
  first.launch();
  first.global().setLogInInfo("member", "reg", true);
  first.app.terminate();
  auto options = sameInstallation(first);
  AppHarness second(options);
  second.launch();
  EXPECT_EQ(second.shared("SD_USER_ID"), "member");
  EXPECT_EQ(second.shared("SD_USER_TOKEN"), "reg");
  EXPECT_TRUE(GlobalObject::isAutoLogin());
  EXPECT_FALSE(GlobalObject::isLogin());
}

TEST(Launch, SplashIsTheFirstRootThenTheMainScreen) {
  AppHarness h;
  h.launch();
  std::vector<std::string> roots;
  for (const auto& e : h.app.traceEvents("screen")) roots.push_back(e["root"]);
  EXPECT_EQ(roots, (std::vector<std::string>{"IntroViewController", "TabBarController"}));
  auto& d = h.delegate();
  ASSERT_TRUE(d.window && d.m_tabBarController && d.mainView && d.introViewController);
  EXPECT_EQ(d.window->rootViewController(), d.m_tabBarController);
  EXPECT_EQ(d.window->backgroundColor(), platform::Color::white());
  EXPECT_TRUE(d.window->isKeyWindow());
  EXPECT_EQ(platform::application().statusBarStyle(), platform::ui::StatusBarStyle::DarkContent);
  ASSERT_EQ(d.m_tabBarController->viewControllers().size(), 1u);
  EXPECT_EQ(d.m_tabBarController->viewControllers()[0], d.mainView);
  EXPECT_EQ(d.m_tabBarController->selectedIndex(), 0u);
  EXPECT_TRUE(d.m_tabBarController->tabBar()->isHidden());
  EXPECT_TRUE(h.logged(">>>>>> JailbreakDetection - the process runs as root") ||
              h.logged(">>>>>> JailbreakDetection - the process does not run as root"));
}

TEST(Launch, HiddenTabBarLiesBelowTheScreenAndContentTakesItsHeight) {
  struct Case {
    platform::Orientation orientation;
    // The bar's top edge goes to the screen's height as it is turned: 667 upright, 375 on its
    // side. The frames keep their upright measures, so the width stays 375 and the content height
    // 667 in all three cases.
    double barY;
  } cases[] = {{platform::Orientation::Portrait, 667}, {platform::Orientation::LandscapeLeft, 375},
               {platform::Orientation::LandscapeRight, 375}};
  for (const auto& c : cases) {
    platform::PlatformOptions o;
    o.profile.orientation = c.orientation;
    AppHarness h(o);
    h.launch();
    auto& tabs = *h.delegate().m_tabBarController;
    setHidden(tabs, true);
    for (const auto& sub : tabs.view()->subviews()) {
      if (sub == tabs.tabBar()) {
        EXPECT_EQ(sub->frame().origin.y, c.barY);
        EXPECT_EQ(sub->frame().size.width, 375);
      } else {
        EXPECT_EQ(sub->frame().size.height, 667);
      }
    }
  }
}

TEST(Launch, SelectTabBarIndexIgnoresZeroTheSelectedAndOutOfRange) {
  AppHarness h;
  h.launch();
  auto& tabs = *h.delegate().m_tabBarController;
  // With a second tab index 1 becomes valid, while -1 and 5 stay outside the range.
  auto second = std::make_shared<platform::ui::ViewController>();
  tabs.setViewControllers({h.delegate().mainView, second});
  for (long index : {0L, -1L, 5L}) {
    h.delegate().selectTabBarIndex(index);
    EXPECT_EQ(tabs.selectedIndex(), 0u) << index;
  }
  h.delegate().selectTabBarIndex(1);
  EXPECT_EQ(tabs.selectedIndex(), 1u);
  h.delegate().selectTabBarIndex(1);
  EXPECT_EQ(tabs.selectedIndex(), 1u);
}

TEST(Launch, UnusableFoldersStopTheStartWithAClearMessage) {
  platform::TemporaryFolder t;
  const std::string file = t.path() + "/plain-file";
  std::ofstream(file) << "x";
  struct Case {
    bool container;
    const char* expect;
  } cases[] = {{true, "the container folder is not usable"}, {false, "the keychain folder is not usable"}};
  for (const auto& c : cases) {
    // A path below a plain file cannot become a folder, whatever rights the process has. Only one
    // of the two folders is spoilt per case, so that the message can be tied to it.
    platform::PlatformOptions o;
    (c.container ? o.containerDir : o.keychainDir) = file + "/sub";
    AppHarness h(o);
    auto s = h.app.install();
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message.find(c.expect), std::string::npos) << s.error().message;
  }
}

TEST(Launch, UnreadableDefaultsFileStartsEmptyAndIsRewrittenSound) {
  for (const std::string& garbage : {std::string("<?xml version=\"1.0\"?><plist><dict><key>UD_"),
                                     std::string("\x00\x01garbage", 9), std::string("<plist><array/></plist>")}) {
    AppHarness first;
    ASSERT_TRUE(first.app.install().ok());
    const std::string path = platform::layoutOf(first.app.options()).defaultsFile();
    std::ofstream(path, std::ios::binary) << garbage;
    auto options = sameInstallation(first);
    AppHarness second(options);
    second.launch();
    EXPECT_EQ(second.stored("UD_AUTO_LOGIN_FLAG"), "0");
    int mentions = 0;
    for (const auto& line : second.logLines()) mentions += line.find("user defaults: ") == 0;
    EXPECT_EQ(mentions, 1);
    platform::PlistUserDefaults reread(path);
    EXPECT_EQ(reread.string("UD_AUTO_LOGIN_FLAG"), "0");
  }
}

}  // namespace
