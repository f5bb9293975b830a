// A push sent from the store's admin API reaching the real app through the
// real broker while its window is up: the message's alert, and its "확인"
// loading the link in the shell, when the link is a store page.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "AppProcess.h"
#include "DesktopInput.h"
#include "StoreEndToEnd.h"
#include "platform/Image.h"

namespace {

using nlohmann::json;

const std::string kProduct = "/estore/kr/ko/product/10001";

class PushReceptionEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    startStore(merova::store::test::StartOptions{{"--broker-port", "0"}});
    brokerPort = store->brokerPort();
  }

  std::vector<std::string> args(const std::string& install, std::vector<std::string> extra = {}) const {
    auto all = appArgs(install);
    all.insert(all.end(), {"--push-gateway", "127.0.0.1:" + std::to_string(brokerPort), "--push-permission", "allow"});
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  // Waits until the app's device is known to the service with its token and the main screen is up.
  static bool readyForPushes(AppProcess& app) {
    return !app.waitFor("log", {{"line", "push token saved: success 0000 registered"}}).is_null() &&
           !app.waitFor("splash", {{"phase", "removed"}}).is_null();
  }

  merova::store::test::Reply sendPush(const json& message) {
    return client->send("POST", "/admin/push/send", message.dump());
  }

  std::uint16_t brokerPort = 0;
};

TEST_F(PushReceptionEndToEnd, APushWhileActiveShowsItsAlertAndConfirmLoadsTheLinkWithTheShellHeaders) {
  const std::string link = base() + kProduct + "?from=push";
  const json message = {{"title", "메로바 특가 안내"}, {"body", "오늘 하루 스킨케어 20% 할인"}, {"link", link}, {"all", true}};
  const std::string shot = dir.path() + "/push-alert.png";
  {
    // The alert as the user sees it over the store page.
    AppProcess app(args("a", {"--screenshot", shot}), dir.path() + "/a1.trace.jsonl");
    ASSERT_TRUE(readyForPushes(app)) << app.finish(SIGTERM).stderrText;
    const auto sent = sendPush(message);
    ASSERT_EQ(sent.status, 200u) << sent.body;
    EXPECT_EQ(json::parse(sent.body)["tokens"].size(), 1u);
    const bool onScreen = !app.waitFor("push", {{"alertOnScreen", "메로바 특가 안내"}}).is_null();
    AppRun r = app.finish(SIGTERM);
    ASSERT_TRUE(onScreen) << r.stderrText;
    EXPECT_TRUE(r.logged(">>>>>> didReceiveRemoteNotification - applicationState = UIApplicationStateActive"));
    const json shown = r.first("alertShown", {{"title", "메로바 특가 안내"}});
    EXPECT_EQ(shown["message"], "오늘 하루 스킨케어 20% 할인");
    EXPECT_EQ(shown["actions"], json::parse(R"([{"title":"취소","style":"cancel"},{"title":"확인","style":"default"}])"));
    auto image = platform::Image::load(shot);
    ASSERT_TRUE(image) << r.stderrText;
    EXPECT_EQ(image->width(), 375);
    // Kept for the documentation when asked.
    if (const char* keep = std::getenv("MEROVA_KEEP_SCREENSHOTS")) {
      std::ifstream in(shot, std::ios::binary);
      std::ofstream out(std::string(keep) + "/push-alert.png", std::ios::binary);
      out << in.rdbuf();
    }
  }

  ASSERT_EQ(client->send("DELETE", "/admin/requests").status, 204u);
  AppProcess app(args("a"), dir.path() + "/a2.trace.jsonl");
  ASSERT_TRUE(readyForPushes(app)) << app.finish(SIGTERM).stderrText;
  ASSERT_EQ(sendPush(message).status, 200u);
  const bool onScreen = !app.waitFor("push", {{"alertOnScreen", "메로바 특가 안내"}}).is_null();
  const bool pressed = onScreen && pressKeyInWindowOf(app.pid(), "Return");
  const std::string prepared = link + "&isAppConnect=Y";
  const bool loaded = pressed && !app.waitFor("load", {{"phase", "finished"}, {"url", prepared}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(onScreen && pressed && loaded) << r.stderrText;

  // The store saw the look-up, the read report and the page with the shell's headers.
  std::vector<json> pages;
  bool lookedUp = false, read = false;
  for (const auto& req : receivedRequests()) {
    if (req["path"] == kProduct && req["query"] == "from=push&isAppConnect=Y") pages.push_back(req);
    lookedUp = lookedUp || (req["method"] == "GET" && req["path"] == "/pushapi/v1/messages/2");
    read = read || req["path"] == "/pushapi/v1/read";
  }
  EXPECT_TRUE(lookedUp);
  EXPECT_TRUE(read);
  ASSERT_EQ(pages.size(), 1u);
  std::map<std::string, std::string> headers;
  for (const auto& h : pages[0]["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["isAppConnect"], "Y");
  EXPECT_EQ(headers["lastAppVersion"], "100");
  EXPECT_EQ(headers["osName"], "ios");
  const json reads = json::parse(client->send("GET", "/admin/push/reads").body);
  ASSERT_EQ(reads.size(), 2u) << reads.dump();
  EXPECT_EQ(reads[1]["messageId"], 2);
}

// A pushed link passes the rules of every address the shell loads itself:
// a script link is refused and runs nothing in the store page, another
// site's page goes to the browser, and a store page loads in the shell.
TEST_F(PushReceptionEndToEnd, APushedLinkLoadsOnlyAStorePageAndAScriptLinkRunsNothing) {
  recordOpensIn(dir.path() + "/opens.txt");
  const std::string storePage = base() + kProduct + "?from=push";
  struct Row {
    const char* title;
    std::string link;
    const char* rule;
  } rows[] = {
      {"스크립트 링크", "javascript:alert(document.domain)//", "shell-refused"},
      {"다른 사이트", "https://evil.example/login", "shell-outside"},
      {"상품 링크", storePage, "shell-store-page"},
  };
  AppProcess app(args("a"), dir.path() + "/a.trace.jsonl");
  ASSERT_TRUE(readyForPushes(app)) << app.finish(SIGTERM).stderrText;
  std::vector<std::string> decided;
  for (const Row& row : rows) {
    const json message = {{"title", row.title}, {"body", "확인을 누르면 링크가 열립니다"}, {"link", row.link}, {"all", true}};
    if (sendPush(message).status != 200u) break;
    const bool onScreen = !app.waitFor("push", {{"alertOnScreen", row.title}}).is_null();
    if (!onScreen || !pressKeyInWindowOf(app.pid(), "Return")) break;
    const json line = app.waitFor("shellLoad", {{"via", "loadWebViewWithKeyValue"}, {"rule", row.rule}});
    if (line.is_null()) break;
    decided.push_back(line["url"]);
  }
  const std::string prepared = storePage + "&isAppConnect=Y";
  const bool loaded = decided.size() == 3 && !app.waitFor("load", {{"phase", "finished"}, {"url", prepared}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_EQ(decided, (std::vector<std::string>{"javascript:alert(document.domain)//?isAppConnect=Y",
                                               "https://evil.example/login?isAppConnect=Y", prepared}))
      << r.stderrText;
  ASSERT_TRUE(loaded) << r.stderrText;

  // The script never ran: it would have raised the store's domain in an alert.
  for (const auto& e : r.events("alert")) EXPECT_NE(e["message"], "127.0.0.1") << e.dump();
  EXPECT_TRUE(r.logged("not loaded, the shell loads no address of this scheme: javascript:alert(document.domain)//"
                       "?isAppConnect=Y"));
  EXPECT_TRUE(r.first("load", {{"url", "https://evil.example/login?isAppConnect=Y"}}).is_null());
  EXPECT_EQ(recordedOpens(), std::vector<std::string>{"https://evil.example/login?isAppConnect=Y"});
  int pages = 0;
  for (const auto& req : receivedRequests())
    pages += req["path"] == kProduct && req["query"] == "from=push&isAppConnect=Y";
  EXPECT_EQ(pages, 1);
}

}  // namespace
