// Apple ID sign-in in the real app: the store's login page asks for it, the
// desktop's sign-in window shows the store's test provider and is clicked
// through the X server, and the page reports what appConnection.appleIDLogin
// received to the store.
#include <gtest/gtest.h>

#include <csignal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "AppProcess.h"
#include "AppleIdProvider.h"
#include "DesktopInput.h"
#include "StoreEndToEnd.h"
#include "ScreenshotPixels.h"

namespace {

using nlohmann::json;

// Inside the page's button bands (see the provider's page), whatever the decorations take.
constexpr int kButtonX = 200, kContinueY = 270, kCancelY = 490;
constexpr const char* kSignInTitle = "Apple로 로그인";

// A loopback port nothing listens on (the engine refuses the well-known ones outright).
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// The failure card's buttons in the sign-in window (400 points wide, the card 280 in its middle): 취소 on
// the left, 다시 시도 on the right.
constexpr int kCancelX = 138, kRetryX = 262;

// The middle row of the card's navy 다시 시도 button in a picture of the sign-in window; -1 when it is not there.
int retryRowIn(const std::string& png) {
  int top = -1, bottom = -1, y = 0;
  for (const auto& p : contract::columnAt(png, kRetryX)) {
    if (contract::near(p, {0x1d, 0x1a, 0x2f}, 8)) {
      if (top < 0) top = y;
      bottom = y;
    }
    ++y;
  }
  return top < 0 || bottom - top < 20 ? -1 : (top + bottom) / 2;
}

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
      if (!clickInWindowNamed(app.pid(), kSignInTitle, kButtonX, y)) return false;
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

TEST_F(AppleIDEndToEnd, WhileTheTokenIsFetchedTheWindowShowsASpinner) {
  auto set = client->send("POST", "/admin/apple-id", json{{"tokenDelayMs", 3000}}.dump(), {{"Content-Type", "application/json"}});
  ASSERT_EQ(set.status, 200u) << set.body;
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  ASSERT_TRUE(pressOnProviderPage(app, kContinueY));
  const bool working = !app.waitFor("signInWindow", {{"phase", "working"}}).is_null();
  // The navy wheel in the middle of the window, over the page.
  const std::string shot = (std::filesystem::current_path() / "sign-in-working.png").string();
  bool spinner = false;
  for (int i = 0; i < 10 && working && !spinner; ++i) {
    if (screenshotOfWindowOf(app.pid(), shot, kSignInTitle)) {
      const auto column = contract::columnAt(shot, 200);
      for (size_t y = 250; y < column.size() && y < 340 && !spinner; ++y)
        spinner = contract::near(column[y], {0x1d, 0x1a, 0x2f}, 40);
    }
    if (!spinner) app.waitFor("never", {}, 1);
  }
  const json ended = app.waitFor("signInWindow", {{"phase", "ended"}});
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(working) << r.stderrText;
  EXPECT_TRUE(spinner) << "no spinner in " << shot;
  ASSERT_FALSE(ended.is_null());
  EXPECT_EQ(ended["code"], 0);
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

TEST_F(AppleIDEndToEnd, EscapeClosesTheSignInWindowAsACancel) {
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  const bool loaded =
      !app.waitFor("signInWindow", {{"phase", "pageLoaded"}, {"path", "/appleid/auth/authorize"}}).is_null();
  const bool pressed = loaded && pressKeyInWindowOf(app.pid(), "Escape", kSignInTitle);
  const json ended = pressed ? app.waitFor("signInWindow", {{"phase", "ended"}}) : json();
  const json report = ended.is_null() ? json() : reportedLogin(app, 1);
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(loaded && pressed) << r.stderrText;
  ASSERT_FALSE(ended.is_null()) << r.stderrText;
  EXPECT_EQ(ended["code"], 1001);
  EXPECT_EQ(r.first("signInWindow", {{"phase", "closedByKey"}})["key"], "Escape");
  EXPECT_EQ(report, (json{{"code", "400"}}));
}

TEST_F(AppleIDEndToEnd, WithTheProvidersPageDownTheWindowShowsTheKoreanCardWhoseRetryAndCancelWork) {
  const std::string down = "https://127.0.0.1:" + std::to_string(closedPort()) + "/appleid/auth/authorize";
  auto set = client->send("POST", "/admin/apple-id", json{{"authorizationEndpoint", down}}.dump(),
                          {{"Content-Type", "application/json"}});
  ASSERT_EQ(set.status, 200u) << set.body;
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  const json failed = app.waitFor("signInWindow", {{"phase", "loadFailed"}});
  ASSERT_FALSE(failed.is_null()) << app.finish(SIGKILL).stderrText;
  EXPECT_EQ(failed["reason"], "network");

  // The card, drawn: its navy retry button is found in the window's picture.
  const std::string shot = (std::filesystem::current_path() / "sign-in-provider-down.png").string();
  int row = -1;
  for (int i = 0; i < 30 && row < 0; ++i) {
    if (screenshotOfWindowOf(app.pid(), shot, kSignInTitle)) row = retryRowIn(shot);
    if (row < 0) app.waitFor("never", {}, 1);
  }
  ASSERT_GE(row, 0) << "no retry button on screen: " << shot;

  // 다시 시도 loads the page again (and it fails again); 취소, beside it, ends the sign-in as a cancel.
  ASSERT_TRUE(clickInWindowNamed(app.pid(), kSignInTitle, kRetryX, row));
  const bool retried = !app.waitFor("signInWindow", {{"phase", "retried"}}).is_null();
  const bool failedAgain = retried && !app.waitFor("signInWindow", {{"phase", "loadFailed"}, {"attempt", 2}}).is_null();
  const json ended = failedAgain ? app.waitFor("signInWindow", {{"phase", "ended"}}, 2) : json();
  EXPECT_TRUE(ended.is_null()) << "a retry does not end the sign-in";
  // The card is drawn again before the click lands on it.
  for (int i = 0; i < 30; ++i) {
    if (screenshotOfWindowOf(app.pid(), shot, kSignInTitle) && retryRowIn(shot) >= 0) break;
    app.waitFor("never", {}, 1);
  }
  ASSERT_TRUE(clickInWindowNamed(app.pid(), kSignInTitle, kCancelX, row));
  const json cancelled = app.waitFor("signInWindow", {{"phase", "ended"}});
  const json report = cancelled.is_null() ? json() : reportedLogin(app, 1);
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(retried && failedAgain) << r.stderrText;
  ASSERT_FALSE(cancelled.is_null()) << r.stderrText;
  EXPECT_EQ(cancelled["code"], 1001);
  EXPECT_EQ(report, (json{{"code", "400"}}));
}

}  // namespace
