/*
 * Builds globalInfo on site settings that are set process-wide, and compares the addresses it
 * hands out with expected ones. The settings outlive a test, so the second test relies on the
 * defaults being in force again.
 */
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "core/globalInfo.h"

namespace {

TEST(globalInfo, EndpointTableIsBasePlusPath) {
  struct Case {
    std::string base;
  } cases[] = {{"https://127.0.0.1:8443"}, {"https://shop.example:443"}};
  for (const auto& c : cases) {
    setSiteSettings(SiteSettings{c.base, "https://apps.example/app/"});
    globalInfo info;
    EXPECT_EQ(info.domains(), c.base);
    EXPECT_EQ(info.apiDomain2(), c.base);
    EXPECT_EQ(info.cookieDomain(), c.base);
    EXPECT_EQ(info.endpoint("home"), c.base + "/estore/kr/ko?uiel=Mobile&isAppConnect=Y");
    EXPECT_EQ(info.endpoint("logout"), c.base + "/estore/kr/ko/logout?isWithdraw=true&isAppConnect=Y");
    EXPECT_EQ(info.endpoint("getAppVersion"), c.base + "/estore/kr/ko/getAppVersion");
    EXPECT_EQ(info.tabUrl().size(), 3u);
  }
  // Back to the defaults; with the shop.example base still set, the next test's literal home
  // address would not match.
  setSiteSettings(SiteSettings{});
}

// The page address that the shell replaces by the home endpoint must not be
// that endpoint itself, or loading home would be replaced again, forever.
TEST(globalInfo, HomeEndpointIsNotTheHomePageAddressItReplaces) {
  globalInfo info;
  EXPECT_EQ(info.endpoint("home"), "https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y");
  EXPECT_NE(info.endpoint("home"), "https://127.0.0.1:8443/estore/kr/ko/?uiel=Mobile");
}

TEST(globalInfo, UnknownKeysYieldNothing) {
  globalInfo info;
  // Keys match exactly: "Home" differs from "home" by case and "logout " by a trailing space.
  for (const char* key : {"", "Home", "splash", "logout "}) EXPECT_FALSE(info.endpoint(key)) << key;
}

}  // namespace
