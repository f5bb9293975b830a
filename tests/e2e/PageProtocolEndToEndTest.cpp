// The page protocol in the real app: WebKitGTK, the demo store's protocol
// and login pages, and a desktop opener that records instead of launching.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "AppProcess.h"
#include "DesktopInput.h"
#include "StoreEndToEnd.h"
#include "StoreProcess.h"
#include "platform/posix/PlistUserDefaults.h"

namespace {

using merova::store::test::StoreProcess;
using nlohmann::json;

class PageProtocolEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    StoreEndToEnd::SetUp();
    recordOpensIn(dir.path() + "/opens.txt");
  }

  std::vector<std::string> args() const { return appArgs("a"); }
  void startOn(const std::string& path) {
    auto set = client->send("POST", "/admin/settings", json{{"autoNavigate", path}}.dump(),
                            {{"Content-Type", "application/json"}});
    ASSERT_EQ(set.status, 200u) << set.body;
  }
  std::vector<json> requestsTo(const std::string& path) {
    std::vector<json> out;
    for (const auto& r : receivedRequests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }

  // What the page reported to the store for a dialog, once it did.
  std::optional<std::string> answer(AppProcess& app, int tries = 30) {
    for (int i = 0; i < tries; ++i) {
      const auto answers = requestsTo("/estore/kr/ko/protocol/answer");
      if (!answers.empty()) return answers.back()["query"].get<std::string>();
      app.waitFor("never", {}, 1);  // lets the app run a moment, then asks the store again
    }
    if (tries == 0 && !requestsTo("/estore/kr/ko/protocol/answer").empty()) return "early";
    return std::nullopt;
  }
};

TEST_F(PageProtocolEndToEnd, TheFiveCookiesReachTheStoreOnAPageRequest) {
  startOn("/estore/kr/ko/product/10001");
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  const bool ok = !app.waitFor("cookies", {{"phase", "installed"}}).is_null() &&
                  !app.waitFor("load", {{"phase", "finished"}, {"url", base() + "/estore/kr/ko/product/10001"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(ok) << r.stderrText;
  const auto products = requestsTo("/estore/kr/ko/product/10001");
  ASSERT_EQ(products.size(), 1u);
  ASSERT_TRUE(products[0].contains("cookies")) << products[0].dump();
  const json& cookies = products[0]["cookies"];
  for (const char* name : {"isAppConnect", "lastAppVersion", "osName", "appleLogin", "iOSVersion"})
    EXPECT_TRUE(cookies.contains(name)) << name << " in " << cookies.dump();
  EXPECT_EQ(cookies.value("isAppConnect", ""), "Y");
  EXPECT_EQ(cookies.value("osName", ""), "ios");
  EXPECT_EQ(cookies.value("lastAppVersion", ""), "100");
}

TEST_F(PageProtocolEndToEnd, OutsideAddressesAreHandedToTheDesktopAndNeverLoaded) {
  startOn("/estore/kr/ko/protocol?run=app-store,desktop,outbrws,external,tel,mailto,cn-app");
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  const bool ok = !app.waitFor("open", {{"url", "rororudovorov://"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(ok) << r.stderrText;
  const std::vector<std::string> expected{
      "https://apps.apple.com/kr/app/merova-duty-free/id1000000000",
      base() + "/estore/kr/ko?uiel=Desktop",
      "https://www.example.com/notice?outbrws=Y",
      "https://www.example.com/event",
      "tel:0212345678",
      "mailto:help@merova.example",
      "rororudovorov://",
  };
  const auto recorded = recordedOpens();
  for (const auto& address : expected) {
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), address), recorded.end()) << address;
    EXPECT_TRUE(r.first("load", {{"url", address}}).is_null()) << address;
  }
  // None of the store's own addresses among them reached the store.
  for (const auto& req : receivedRequests()) EXPECT_NE(req["query"], "uiel=Desktop") << req.dump();
}

TEST_F(PageProtocolEndToEnd, AMemberHandedOverByTheLoginPageIsRecordedWithAutoLogin) {
  startOn("/estore/kr/ko/member/login?remember=1&run=login");
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  const json login = app.waitFor("login", {{"userId", "merova01"}});
  AppRun r = app.finish(SIGTERM);
  ASSERT_FALSE(login.is_null()) << r.stderrText;
  EXPECT_EQ(login["memberId"], "12345");
  EXPECT_EQ(login["autoLogin"], true);
  platform::PlistUserDefaults defaults(dir.path() + "/a/Library/Preferences/com.merova.shop.plist");
  EXPECT_EQ(defaults.string("UD_USER_ID"), "merova01");
  EXPECT_EQ(defaults.string("UD_AUTO_LOGIN_FLAG"), "1");
  EXPECT_FALSE(defaults.string("UD_USER_TOKEN").value_or("").empty());
}

TEST_F(PageProtocolEndToEnd, TheLogoutFlowRunsTheLogoutStepOnce) {
  startOn("/estore/kr/ko/protocol?run=logout");
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  const bool ok = !app.waitFor("load", {{"phase", "finished"}, {"url", base() + "/estore/kr/ko/logout?isWithdraw=true&isAppConnect=Y"}})
                       .is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(ok) << r.stderrText;
  EXPECT_EQ(r.events("logout").size(), 1u);
  EXPECT_EQ(requestsTo("/estore/kr/ko/logout").size(), 1u);
}

TEST_F(PageProtocolEndToEnd, APromptReturnsEmpty) {
  startOn("/estore/kr/ko/protocol?run=prompt");
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  const bool ok = !app.waitFor("alert", {{"kind", "prompt"}}).is_null();
  const auto reported = answer(app);
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(ok) << r.stderrText;
  EXPECT_EQ(reported, "prompt=");
}

// The alert card's keys are its buttons: Enter the default one, Escape the cancel one.
TEST_F(PageProtocolEndToEnd, AConfirmIsAnsweredByTheButtonPressed) {
  struct Case {
    const char* key;
    const char* reported;
  } cases[] = {{"Return", "confirm=true"}, {"Escape", "confirm=false"}};
  for (const auto& c : cases) {
    client->send("DELETE", "/admin/requests");
    startOn("/estore/kr/ko/protocol?run=confirm");
    AppProcess app(args(), dir.path() + "/a.trace.jsonl");
    const bool shown = !app.waitFor("present", {{"controller", "AlertController"}, {"phase", "shown"}}).is_null();
    EXPECT_TRUE(answer(app, 0) == std::nullopt);  // the page waits
    const bool pressed = shown && pressKeyInWindowOf(app.pid(), c.key);
    const auto reported = answer(app);
    AppRun r = app.finish(SIGTERM);
    ASSERT_TRUE(shown) << r.stderrText;
    ASSERT_TRUE(pressed);
    EXPECT_EQ(reported, c.reported);
  }
}

// A link with a target of its own asks for a new window: the page's request
// passes the rules a second time and loads in the one web view, unchanged.
TEST_F(PageProtocolEndToEnd, ALinkWithItsOwnTargetLoadsInTheOneWebViewAfterPassingTheRulesAgain) {
  // Only a person opens windows: the link covers the page and is clicked in the window.
  startOn("/estore/kr/ko/protocol?cover=blank&run=set-uid");
  const std::string product = base() + "/estore/kr/ko/product/10001";
  AppProcess app(args(), dir.path() + "/a.trace.jsonl");
  // The page runs its command as it loads, maybe behind the launch image: the click is for the main screen.
  const bool ready = !app.waitFor("command", {{"name", "setUID"}}).is_null() &&
                     !app.waitFor("screen", {{"root", "TabBarController"}}).is_null();
  const bool pressed = ready && clickInWindowOf(app.pid(), 187, 400);
  const json asked = app.waitFor("window", {{"url", product}});
  const bool loaded = !app.waitFor("load", {{"phase", "finished"}, {"url", product}}).is_null();
  const int windows = visibleWindowsOf(app.pid());
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(ready && pressed) << r.stderrText;
  ASSERT_FALSE(asked.is_null()) << r.stderrText;
  ASSERT_TRUE(loaded) << r.stderrText;
  EXPECT_EQ(windows, 1);

  // Judged as a new window's navigation, then again as the main view's load.
  std::vector<std::string> frames;
  for (const auto& e : r.events("navigation"))
    if (e["url"] == product) frames.push_back(e["frame"]);
  EXPECT_EQ(frames, (std::vector<std::string>{"newWindow", "main"}));
  int allowed = 0;
  for (const auto& e : r.events("decision")) allowed += e["url"] == product && e["policy"] == "allow";
  EXPECT_EQ(allowed, 2);
  EXPECT_TRUE(recordedOpens().empty());

  // The store got the page once, as the page asked for it: no shell headers.
  const auto requests = requestsTo("/estore/kr/ko/product/10001");
  ASSERT_EQ(requests.size(), 1u);
  for (const auto& h : requests[0]["headers"]) EXPECT_NE(h[0], "isAppConnect") << requests[0].dump();
}

}  // namespace
