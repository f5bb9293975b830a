/*
 * Runs the launched app in a harness and reads back what its shell leaves in cookies, defaults and
 * shared storage. The first half covers the cookies the shell installs at launch: their text,
 * order, attributes and expiry, measured on the harness's virtual clock. The second half raises
 * the page's login alert through the engine and checks the recorded member, token and auto-login
 * flag. Work is queued rather than immediate, so the tests run the app until idle after an action
 * and before reading its result.
 */
#include "shell/Cookies.h"

#include <gtest/gtest.h>

#include "support/AppHarness.h"

namespace {

using std::chrono::seconds;

// How long the shell's cookies last: 30.44 days.
constexpr seconds kCookieLifetime{2'629'743};

// The text stops at the second dot, so "15.7.1" gives 15.7, and trailing zeros drop, so "18.10"
// gives 18.1. Input with no leading number gives "0". The last case pins single precision: the
// float nearest 16.333333333 is about 16.333334, while a double would keep all its digits.
TEST(Cookies, TheOsVersionIsTheShortestDecimalOfItsLeadingFloat) {
  struct Case {
    const char* version;
    const char* text;
  } cases[] = {{"16.0", "16"},     {"15.7.1", "15.7"}, {"17.4.1", "17.4"}, {"17", "17"},  {"18.10", "18.1"},
               {"0.1", "0.1"},     {"", "0"},          {"beta", "0"},      {" 9.3", "9.3"}, {"16.0a", "16"},
               {"16.333333333", "16.333334"}};
  for (const auto& c : cases) EXPECT_EQ(shell::iOSVersionText(c.version), c.text) << c.version;
}

struct CookieInstall : ::testing::Test {
  // Runs while h is still being constructed, so it must not touch h or any member declared after
  // it.
  platform::PlatformOptions options() {
    platform::PlatformOptions o;
    o.profile.osVersion = "15.7.1";
    return o;
  }
  AppHarness h{options()};
};

TEST_F(CookieInstall, TheFiveCookiesAreInstalledInOrderWithTheirAttributes) {
  h.launch();
  // The start request has left; the cookies were in the store before it.
  ASSERT_EQ(h.engine().requests().size(), 1u);
  h.runUntilIdle();
  // Taken after the installation, so the time left can be at most the full lifetime. The
  // five-second margin below allows for clock movement between the installation and this reading.
  const auto start = h.app.virtualClock().now();
  // Tells a callback that never came from one that delivered an empty list.
  bool done = false;
  std::vector<platform::http::Cookie> all;
  platform::web::httpCookieStore(platform::web::WebsiteDataStore::DefaultPersistent)
      .getAllCookies([&](std::vector<platform::http::Cookie> c) {
        all = std::move(c);
        done = true;
      });
  h.runUntilIdle();
  ASSERT_TRUE(done);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& c : all) {
    seen.emplace_back(c.name, c.value);
    EXPECT_EQ(c.domain, "127.0.0.1") << c.name;  // the host of the cookie domain, not the whole address
    EXPECT_EQ(c.path, "/") << c.name;
    // Fatal, unlike its neighbours, because the next two lines dereference the expiry.
    ASSERT_TRUE(c.expires) << c.name;
    EXPECT_LE(*c.expires - start, kCookieLifetime) << c.name;
    EXPECT_GT(*c.expires - start, kCookieLifetime - seconds(5)) << c.name;
    EXPECT_FALSE(c.secure) << c.name;
    EXPECT_FALSE(c.httpOnly) << c.name;
  }
  // Compared as a sequence, so a change in installation order fails as well as a wrong value. The
  // last value derives from the fixture's "15.7.1".
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"isAppConnect", "Y"},
                                                                    {"lastAppVersion", "100"},
                                                                    {"osName", "ios"},
                                                                    {"appleLogin", "Y"},
                                                                    {"iOSVersion", "15.7"}}));
  // The installation is traced once as a whole, not once per cookie.
  EXPECT_EQ(h.app.traceEvents("cookies").size(), 1u);
  // A page request to the store carries them; another host does not get them.
  EXPECT_EQ(h.app.webCookies().cookiesForURL(*platform::URL::parse("https://127.0.0.1:8443/estore/kr/ko")).size(), 5u);
  EXPECT_TRUE(h.app.webCookies().cookiesForURL(*platform::URL::parse("https://shop.example/")).empty());
}

TEST_F(CookieInstall, AnotherInstallationReplacesTheCookiesAndMovesTheirExpiry) {
  h.launch();
  h.runUntilIdle();
  const auto url = *platform::URL::parse("https://127.0.0.1:8443/");
  const auto firstExpiry = h.app.webCookies().cookiesForURL(url).at(0).expires;
  // Twenty days is inside the 30.44-day lifetime, so the first cookies are still live and the
  // second installation has something to replace.
  h.app.advance(platform::Duration(std::chrono::hours(24 * 20)));
  shell::setCookieForIsAppConnect(globalInfo());
  h.runUntilIdle();
  const auto renewed = h.app.webCookies().cookiesForURL(url);
  ASSERT_EQ(renewed.size(), 5u);  // replaced, not added
  // An exact difference: the expiry counts from the moment of each installation, and this advance
  // is all that separates the two.
  EXPECT_EQ(*renewed[0].expires - *firstExpiry, std::chrono::hours(24 * 20));
  // Past their lifetime without a renewal they are gone.
  h.app.advance(platform::Duration(kCookieLifetime));
  EXPECT_TRUE(h.app.webCookies().cookiesForURL(url).empty());
}

// The login hand-over, as the page's alert gives it.
struct HandOver : ::testing::Test {
  void SetUp() override {
    h.launch();
    h.runUntilIdle();
  }
  // Returns only once the app is idle, so callers can read the stored values straight away.
  void handOver(const std::string& json) {
    h.engine().alert("getUserInfoForOstanPromotion:" + json);
    h.runUntilIdle();
  }
  // Puts the same cookie either in the web view's store or in the storage shared by the app's HTTP
  // routes. The two are filled separately, and the auto-login check has to find it in either.
  void rememberMe(bool inWebView) {
    platform::http::Cookie c{"merovadfsKRRM", "1", "127.0.0.1", "/", std::nullopt, false, false};
    if (inWebView) {
      h.app.webCookies().setCookie(c, [](platform::Status s) { EXPECT_TRUE(s.ok()); });
    } else {
      ASSERT_TRUE(h.app.httpRoutes().cookieStorage().setCookie(c).ok());
    }
    h.runUntilIdle();
  }
  AppHarness h;
};

TEST_F(HandOver, TheMemberIsRecordedWithTheDeviceTokenAndTheAutoLoginFlag) {
  enum class Where { Nowhere, SharedStorage, WebView };
  for (Where where : {Where::Nowhere, Where::SharedStorage, Where::WebView}) {
    // Each case needs its own app: a cookie or flag left by the previous one would decide the
    // next. The fixture's h is not used here.
    AppHarness fresh;
    fresh.launch();
    fresh.runUntilIdle();
    if (where == Where::SharedStorage) {
      ASSERT_TRUE(fresh.app.httpRoutes().cookieStorage()
                      .setCookie({"merovadfsKRRM", "1", "127.0.0.1", "/", std::nullopt, false, false})
                      .ok());
    } else if (where == Where::WebView) {
      fresh.app.webCookies().setCookie({"merovadfsKRRM", "1", "127.0.0.1", "/", std::nullopt, false, false}, {});
    }
    // Starts from the opposite value, so the "N" expected below can only come from the hand-over.
    fresh.defaults().set("DF_IS_LOGOUT", "Y");
    // The memberId is a JSON number here and a string in the later tests; both end up as text.
    fresh.engine().alert(R"(getUserInfoForOstanPromotion:{"userName":"김","userId":"kim01","memberId":12345})");
    fresh.runUntilIdle();
    const bool autoLogin = where != Where::Nowhere;
    EXPECT_EQ(fresh.stored("UD_USER_ID"), "kim01");
    EXPECT_EQ(fresh.shared("SD_USER_ID"), "kim01");
    // No push id yet: the token is the device identifier.
    EXPECT_EQ(fresh.stored("UD_USER_TOKEN"), fresh.shared("SD_UDID"));
    EXPECT_EQ(fresh.stored("UD_AUTO_LOGIN_FLAG"), autoLogin ? "1" : "0");
    EXPECT_EQ(fresh.shared("SD_LOGIN_STATE"), "Y");
    EXPECT_EQ(fresh.stored("DF_IS_LOGOUT"), "N");
    EXPECT_EQ(fresh.delegate().loginMemberId, "12345");
    EXPECT_TRUE(fresh.logged(">>>>>> procLoginPush - 12345"));
  }
}

TEST_F(HandOver, TheTokenIsThePushIdOnceThereIsOne) {
  // Set before the hand-over, because the token is chosen while the hand-over is processed.
  h.defaults().set("UD_PUSH_ID", "ab12");
  handOver(R"({"userId":"kim01","memberId":"7"})");
  EXPECT_EQ(h.stored("UD_USER_TOKEN"), "ab12");
}

TEST_F(HandOver, ARememberMeCookieForAnotherHostDoesNotCount) {
  // One cookie has the wrong host, the other the right host but a path that does not cover the
  // site root. Neither may turn the flag on.
  h.app.webCookies().setCookie({"merovadfsKRRM", "1", "shop.example", "/", std::nullopt, false, false}, {});
  h.app.webCookies().setCookie({"merovadfsKRRM", "1", "127.0.0.1", "/other", std::nullopt, false, false}, {});
  handOver(R"({"userId":"kim01","memberId":"7"})");
  EXPECT_EQ(h.stored("UD_AUTO_LOGIN_FLAG"), "0");
  // The control: the same hand-over with a matching cookie gives "1", so the "0" above came from
  // the host and path. It also shows that the flag is worked out afresh at each hand-over.
  rememberMe(true);
  handOver(R"({"userId":"kim01","memberId":"7"})");
  EXPECT_EQ(h.stored("UD_AUTO_LOGIN_FLAG"), "1");
}

TEST_F(HandOver, WithoutAUsableObjectOrItsTwoIdsItIsSkipped) {
  // The cases share one app, so a single accepted hand-over would leave its values behind and fail
  // the later ones too. A boolean or null id counts as missing.
  for (const char* json : {"not json", "[]", R"({"userId":"kim01"})", R"({"memberId":"7"})",
                           R"({"userId":true,"memberId":"7"})", R"({"userId":null,"memberId":"7"})"}) {
    handOver(json);
    EXPECT_EQ(h.stored("UD_USER_ID"), "") << json;
    EXPECT_NE(h.shared("SD_LOGIN_STATE"), "Y") << json;
  }
  EXPECT_TRUE(h.logged(">>>>>> setEcLogin - hand-over skipped, no usable userId and memberId"));
  EXPECT_FALSE(h.logged(">>>>>> procLoginPush - not available yet"));
}

}  // namespace
