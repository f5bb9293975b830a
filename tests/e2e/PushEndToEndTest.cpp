// Push registration of the real app at the store's real broker.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AppProcess.h"
#include "DesktopInput.h"
#include "Broker.h"
#include "StoreEndToEnd.h"
#include "StoreProcess.h"
#include "platform/posix/PlistUserDefaults.h"

namespace {

using merova::store::test::StoreProcess;
using nlohmann::json;

class PushEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    brokerPort = merova::store::freeLoopbackPort();
    startStore(merova::store::test::StartOptions{{"--broker-port", std::to_string(brokerPort)}});
  }

  std::vector<std::string> args(const std::string& install, const std::string& permission = "allow") const {
    auto all = appArgs(install);
    all.insert(all.end(), {"--push-gateway", "127.0.0.1:" + std::to_string(brokerPort), "--push-permission", permission});
    return all;
  }

  json devices() {
    auto reply = client->send("GET", "/admin/push/devices");
    EXPECT_EQ(reply.status, 200u) << reply.error;
    return json::parse(reply.body);
  }

  static int consentAsks(const AppRun& run) {
    int n = 0;
    for (const auto& e : run.events("script")) n += e["script"] == "javascript:pushConfirmPopupCall()";
    return n;
  }

  std::uint16_t brokerPort = 0;
};

TEST_F(PushEndToEnd, TheTokenReachesTheServiceAfterTheBrokerTookTheSubscriptionAndThePageIsAskedOnce) {
  std::string pushId;
  {
    AppProcess app(args("a"), dir.path() + "/a1.trace.jsonl");
    const bool registered = !app.waitFor("push").is_null();
    const bool saved = !app.waitFor("log", {{"line", "push token saved: success 0000 registered"}}).is_null();
    const bool asked = !app.waitFor("script", {{"script", "javascript:pushConfirmPopupCall()"}}).is_null();
    AppRun r = app.finish(SIGTERM);
    ASSERT_TRUE(registered && saved && asked) << r.stderrText;
    EXPECT_EQ(consentAsks(r), 1);
    platform::PlistUserDefaults defaults(dir.path() + "/a/Library/Preferences/com.merova.shop.plist");
    pushId = defaults.string("UD_PUSH_ID").value_or("");
    ASSERT_EQ(pushId.size(), 64u);
    EXPECT_EQ(r.first("push")["registered"], "merova/push/" + pushId);
  }
  const json known = devices();
  ASSERT_EQ(known.size(), 1u) << known.dump();
  EXPECT_EQ(known.begin().value()["token"], pushId);

  // The same installation again: same token, the page is not asked again.
  AppProcess app(args("a"), dir.path() + "/a2.trace.jsonl");
  const bool saved = !app.waitFor("log", {{"line", "push token saved: success 0000 registered"}}).is_null();
  const bool loaded = !app.waitFor("load", {{"phase", "finished"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(saved && loaded) << r.stderrText;
  EXPECT_EQ(consentAsks(r), 0);
  EXPECT_EQ(devices().begin().value()["token"], pushId);
  EXPECT_EQ(devices().begin().value()["registrations"], 2);
}


TEST_F(PushEndToEnd, ThePermissionIsAskedOnceInTheWindowAndItsAnswerKept) {
  const json prompt = {{"title", "\"Merova\"에서 알림을 보내고자 합니다."}};
  {
    AppProcess app(args("p", "ask"), dir.path() + "/p1.trace.jsonl");
    const bool shown = !app.waitFor("alertShown", prompt).is_null();
    const bool pressed = shown && pressKeyInWindowOf(app.pid(), "Escape");
    const bool answered = pressed && !app.waitFor("log", {{"line", "didRegisterUserNotificationSettings"}}).is_null();
    AppRun r = app.finish(SIGTERM);
    ASSERT_TRUE(shown && pressed && answered) << r.stderrText;
  }
  // Refused: nothing is granted, and the next launch does not ask again.
  AppProcess app(args("p", "ask"), dir.path() + "/p2.trace.jsonl");
  const bool answered = !app.waitFor("log", {{"line", "didRegisterUserNotificationSettings"}}).is_null();
  const bool loaded = !app.waitFor("load", {{"phase", "finished"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(answered && loaded) << r.stderrText;
  EXPECT_TRUE(r.first("alertShown", prompt).is_null());
  EXPECT_TRUE(r.logged("푸쉬알림이 설정되지 않음"));
}

}  // namespace
