// Apple ID sign-in in the real app: the store's login page asks for it, the
// desktop's sign-in window shows the store's test provider and is clicked
// through the X server, and the page reports what appConnection.appleIDLogin
// received to the store.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "AppProcess.h"
#include "AppleIdProvider.h"
#include "DesktopInput.h"
#include "StoreEndToEnd.h"

namespace {

using nlohmann::json;

// Inside the page's button bands (see the provider's page), whatever the decorations take.
constexpr int kButtonX = 200, kContinueY = 270, kCancelY = 490;

class AppleIDEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    StoreEndToEnd::SetUp();
    // The login page presses its "Sign in with Apple" link once it has loaded.
    auto set = client->send("POST", "/admin/settings", json{{"autoNavigate", "/estore/kr/ko/member/login?run=apple-login"}}.dump(),
                            {{"Content-Type", "application/json"}});
    ASSERT_EQ(set.status, 200u) << set.body;
  }
  std::vector<std::string> args(const std::vector<std::string>& more = {}) const {
    auto a = appArgs("a");
    a.insert(a.end(), {"--apple-id-provider", base() + "/appleid", "--apple-id-client", "com.merova.shop"});
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  json logins() {
    auto reply = client->send("GET", "/admin/apple-logins");
    EXPECT_EQ(reply.status, 200u);
    return json::parse(reply.body)["logins"];
  }
  // Waits for the provider's page in the sign-in window, then clicks (again, until the
  // provider has answered: the first click may come before the page is drawn).
  bool pressOnProviderPage(AppProcess& app, int y) {
    if (app.waitFor("signInWindow", {{"phase", "pageLoaded"}, {"path", "/appleid/auth/authorize"}}).is_null())
      return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (!clickInWindowNamed(app.pid(), "Sign in with Apple", kButtonX, y)) return false;
      if (!app.waitFor("signInWindow", {{"phase", "answered"}}, 2).is_null()) return true;
    }
    return false;
  }
  // The page's own report of what it received, once it came.
  json reportedLogin(AppProcess& app, std::size_t count) {
    for (int i = 0; i < 30; ++i) {
      json all = logins();
      if (all.size() >= count) return all[count - 1];
      app.waitFor("never", {}, 1);  // lets the app run a moment, then asks the store again
    }
    return nullptr;
  }
};

TEST_F(AppleIDEndToEnd, SignInReachesThePageWith200AndTheBodyAndTheSecondCarriesTheEmailFromTheToken) {
  const std::string shot = (std::filesystem::current_path() / "sign-in-result.png").string();
  {
    AppProcess app(args({"--screenshot", shot}), dir.path() + "/a.trace.jsonl");
    ASSERT_TRUE(pressOnProviderPage(app, kContinueY));
    const json finished = app.waitFor("signIn", {{"phase", "finished"}});
    const json report = reportedLogin(app, 1);
    // The picture is of the page, not of the splash over it.
    app.waitFor("splash", {{"phase", "removed"}});
    AppRun r = app.finish(SIGTERM);
    ASSERT_FALSE(finished.is_null()) << r.stderrText;
    EXPECT_EQ(finished["result"], "200");
    EXPECT_EQ(finished["sent"], true);
    ASSERT_FALSE(report.is_null()) << r.stderrText;
    EXPECT_EQ(report["code"], "200");
    EXPECT_EQ(report["body"], (json{{"user", merova::store::AppleIdProvider::subjectFor(merova::store::kDefaultAppleId)},
                                    {"email", merova::store::kDefaultAppleId},
                                    {"name", {{"firstName", "Ji'min"}, {"lastName", "Kim"}}}}));
    EXPECT_EQ(r.first("signInWindow", {{"phase", "ended"}})["firstAuthorization"], true);
    // Neither the token nor the code reaches the trace or the log.
    for (const auto& line : r.trace) EXPECT_EQ(line.dump().find("eyJ"), std::string::npos) << line.dump();
    EXPECT_EQ(r.stderrText.find("eyJ"), std::string::npos);
  }
  {
    AppProcess app(args(), dir.path() + "/b.trace.jsonl");
    ASSERT_TRUE(pressOnProviderPage(app, kContinueY));
    const json report = reportedLogin(app, 2);
    AppRun r = app.finish(SIGTERM);
    ASSERT_FALSE(report.is_null()) << r.stderrText;
    EXPECT_EQ(report["code"], "200");
    EXPECT_EQ(report["body"], (json{{"user", merova::store::AppleIdProvider::subjectFor(merova::store::kDefaultAppleId)},
                                    {"email", merova::store::kDefaultAppleId},
                                    {"name", {{"firstName", ""}, {"lastName", ""}}}}))
        << "the provider sent no name or e-mail this time; the e-mail comes from the token";
    EXPECT_EQ(r.first("signInWindow", {{"phase", "ended"}})["firstAuthorization"], false);
  }
}

// A provider with e-mail and name at its userinfo endpoint only: the page gets
// them from there, and nothing when that answer is for another user.
TEST_F(AppleIDEndToEnd, EmailAndNameFromTheUserInfoReachThePageOnlyForTheTokensUser) {
  struct Row {
    const char* details;
    bool fromUserInfo;
  };
  std::size_t count = 0;
  for (const Row& row : {Row{"userinfo", true}, Row{"userinfo-of-another", false}}) {
    auto set = client->send("POST", "/admin/apple-id", json{{"details", row.details}}.dump(),
                            {{"Content-Type", "application/json"}});
    ASSERT_EQ(set.status, 200u) << set.body;
    AppProcess app(args(), dir.path() + "/" + row.details + ".trace.jsonl");
    ASSERT_TRUE(pressOnProviderPage(app, kContinueY)) << row.details;
    const json report = reportedLogin(app, ++count);
    AppRun r = app.finish(SIGTERM);
    ASSERT_FALSE(report.is_null()) << row.details << r.stderrText;
    EXPECT_EQ(report["code"], "200") << row.details;
    EXPECT_EQ(report["body"]["user"], merova::store::AppleIdProvider::subjectFor(merova::store::kDefaultAppleId));
    if (row.fromUserInfo) {
      EXPECT_EQ(report["body"]["email"], merova::store::kDefaultAppleId);
      EXPECT_EQ(report["body"]["name"], (json{{"firstName", "Ji'min"}, {"lastName", "Kim"}}));
    } else {
      EXPECT_NE(report["body"]["email"], merova::store::kDefaultAppleId) << report.dump();
      EXPECT_NE(r.stderrText.find("userinfo is not a JSON object for this user"), std::string::npos) << r.stderrText;
    }
    // The access token goes in a header only, never to the trace or the log.
    for (const auto& line : r.trace) EXPECT_EQ(line.dump().find("Bearer"), std::string::npos) << line.dump();
    EXPECT_EQ(r.stderrText.find("Bearer"), std::string::npos);
  }
}

TEST_F(AppleIDEndToEnd, CancellingGives400) {
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  ASSERT_TRUE(pressOnProviderPage(app, kCancelY));
  const json report = reportedLogin(app, 1);
  AppRun r = app.finish(SIGTERM);
  ASSERT_FALSE(report.is_null()) << r.stderrText;
  EXPECT_EQ(report, (json{{"code", "400"}}));
  EXPECT_EQ(r.first("signInWindow", {{"phase", "ended"}})["code"], 1001);
  EXPECT_EQ(r.first("signIn", {{"phase", "finished"}})["result"], "400");
}

}  // namespace
