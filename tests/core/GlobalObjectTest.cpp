#include <gtest/gtest.h>

#include "core/GlobalObject.h"
#include "platform/PropertyList.h"
#include "support/AppHarness.h"

namespace {

using platform::Value;

// The ud fields come from the user defaults and the sd fields from the shared data. An absent
// value is nullopt and does not equal an empty string.
struct LoginState {
  std::optional<std::string> udUser, udToken, udAuto, sdUser, sdToken, sdState;
  bool operator==(const LoginState&) const = default;
};

LoginState snapshot(AppHarness& h) {
  return {h.stored("UD_USER_ID"), h.stored("UD_USER_TOKEN"), h.stored("UD_AUTO_LOGIN_FLAG"),
          h.shared("SD_USER_ID"), h.shared("SD_USER_TOKEN"), h.shared("SD_LOGIN_STATE")};
}

TEST(GlobalObject, FreshProcessHasEmptySharedDataAndNoLogin) {
  AppHarness h;
  h.install();
  EXPECT_TRUE(h.global().getShareData().empty());
  EXPECT_FALSE(GlobalObject::isLogin());
  EXPECT_FALSE(GlobalObject::isAutoLogin());
  EXPECT_EQ(&GlobalObject::sharedInstance(), &GlobalObject::sharedInstance());
}

TEST(GlobalObject, LogInStoresBothStoresAndTheFlag) {
  struct Case {
    bool autoLogin;
    const char* flag;
    bool isAuto;
  } cases[] = {{true, "1", true}, {false, "0", false}};
  for (const auto& c : cases) {
    AppHarness h;
    h.install();
    h.global().setLogInInfo("member7", "token-abc", c.autoLogin);
    EXPECT_EQ(snapshot(h), (LoginState{"member7", "token-abc", c.flag, "member7", "token-abc", "Y"}));
    EXPECT_TRUE(GlobalObject::isLogin());
    EXPECT_EQ(GlobalObject::isAutoLogin(), c.isAuto);
    // Flushed: a new store over the same file sees the login.
    platform::PlistUserDefaults reread(platform::layoutOf(h.app.options()).defaultsFile());
    EXPECT_EQ(reread.string("UD_USER_ID"), "member7");
  }
}

// Two harnesses start from the same login. One then logs in with a value missing, the other logs
// out, and both must end in the same state.
TEST(GlobalObject, LogInWithAMissingIdOrTokenIsALogOut) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, "token"}, {"member", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& [id, token] : cases) {
    AppHarness viaLogIn;
    viaLogIn.install();
    viaLogIn.global().setLogInInfo("before", "before", true);
    viaLogIn.global().setLogInInfo(id, token, true);
    const LoginState afterLogIn = snapshot(viaLogIn);

    AppHarness viaLogOut;
    viaLogOut.install();
    viaLogOut.global().setLogInInfo("before", "before", true);
    viaLogOut.global().setLogOut();
    EXPECT_EQ(afterLogIn, snapshot(viaLogOut));
    // Logging out writes empty strings, "0" and "N" instead of removing the keys.
    EXPECT_EQ(afterLogIn, (LoginState{"", "", "0", "", "", "N"}));
  }
}

TEST(GlobalObject, IsLoginAndIsAutoLoginTruthTable) {
  struct Case {
    std::optional<std::string> sdUser, sdState, udAuto;
    bool login, autoLogin;
  } cases[] = {
      {"u", "Y", "1", true, true},   {"u", "Y", "0", true, false},
      {"u", "N", "1", false, true},  {"u", std::nullopt, "1", false, true},
      {"", "Y", "1", false, false},  {std::nullopt, "Y", "1", false, false},
      {"u", "y", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    AppHarness h;
    h.install();
    auto& data = h.global().getShareData();
    if (c.sdUser) data["SD_USER_ID"] = *c.sdUser;
    if (c.sdState) data["SD_LOGIN_STATE"] = *c.sdState;
    h.defaults().set("UD_AUTO_LOGIN_FLAG", c.udAuto ? platform::OptionalValue(*c.udAuto) : std::nullopt);
    EXPECT_EQ(GlobalObject::isLogin(), c.login) << platform::describe(c.sdUser) << "/" << platform::describe(c.sdState);
    EXPECT_EQ(GlobalObject::isAutoLogin(), c.autoLogin) << platform::describe(c.udAuto);
  }
}

TEST(GlobalObject, UnreadableDeviceItemReadsAsAnEmptyMap) {
  const std::string notAMap = platform::plist::toXml(Value(platform::ValueArray{Value("x")}));
  for (const std::string& content : {std::string(), std::string("not a plist <"), notAMap}) {
    AppHarness h;
    h.install();
    ASSERT_TRUE(platform::keychain().save("MerovaDfs", content).ok());
    EXPECT_TRUE(GlobalObject::getKeychainItem().empty());
    EXPECT_EQ(GlobalObject::getKeychainItemForKey("UDID"), "");
  }
}

TEST(GlobalObject, KeychainItemKeepsOtherKeysAndIsAnXmlPropertyList) {
  AppHarness h;
  h.install();
  GlobalObject::setKeychainItem("first", "OTHER");
  GlobalObject::setKeychainItem("ABCD", "UDID");
  EXPECT_EQ(GlobalObject::getKeychainItemForKey("UDID"), "ABCD");
  EXPECT_EQ(GlobalObject::getKeychainItemForKey("OTHER"), "first");
  EXPECT_EQ(GlobalObject::getKeychainItemForKey("MISSING"), "");
  auto text = platform::keychain().find("MerovaDfs");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("<plist"), std::string::npos);
  EXPECT_NE(text->find("<key>UDID</key>"), std::string::npos);
}

TEST(GlobalObject, DeviceInformationRecordPrefersThePushId) {
  struct Case {
    platform::OptionalValue pushId;
    std::string regId;
  } cases[] = {{std::nullopt, "DEVICE-ID"}, {Value(""), "DEVICE-ID"}, {Value("a1b2c3"), "a1b2c3"}};
  for (const auto& c : cases) {
    AppHarness h;
    h.install();
    h.global().getShareData()["SD_UDID"] = "DEVICE-ID";
    h.defaults().set("UD_PUSH_ID", c.pushId);
    EXPECT_EQ(GlobalObject::apiCommonBodyDeviceInfo(), (platform::ValueMap{{"regId", Value(c.regId)}}));
  }
}

}  // namespace
