// Push registration of the real app at the store's real broker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "AppProcess.h"
#include "platform/Files.h"
#include "DesktopInput.h"
#include "StoreEndToEnd.h"
#include "StoreProcess.h"
#include "platform/Image.h"
#include "platform/posix/PlistUserDefaults.h"

namespace {

using merova::store::test::StoreProcess;
using nlohmann::json;

class PushEndToEnd : public StoreEndToEnd {
 protected:
  void SetUp() override {
    startStore(merova::store::test::StartOptions{{"--broker-port", "0"}});
    brokerPort = store->brokerPort();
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

  // A store of its own, with a broker of its own: the pages' preset answers wait for the first device it knows.
  void restartStore() {
    client.reset();
    store.reset();
    startStore(merova::store::test::StartOptions{{"--broker-port", "0"}});
    brokerPort = store->brokerPort();
  }

  void setStoreSettings(const json& settings) {
    auto set = client->send("POST", "/admin/settings", settings.dump(), {{"Content-Type", "application/json"}});
    ASSERT_EQ(set.status, 200u) << set.body;
  }

  // The call as the page bridge evaluates it, in its try block.
  static constexpr const char* kConsentCall =
      "try { javascript:pushConfirmPopupCall() } catch (e) { 'NSERROR_UIWEBVIEW_SCRIPT' + e; }";

  static int consentAsks(const AppRun& run) {
    int n = 0;
    for (const auto& e : run.events("script")) n += e["script"] == kConsentCall;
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
    const bool asked = !app.waitFor("script", {{"script", kConsentCall}}).is_null();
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


// The first run of exactly 64 lower-case hex digits in `text` other than
// `except` (the push id, the keychain item's account, is one too); "" when none.
std::string hexSecretIn(const std::string& text, const std::string& except) {
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (std::size_t at = 0; at < text.size();) {
    if (!isHex(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && isHex(text[end])) ++end;
    if (end - at == 64 && text.compare(at, 64, except) != 0) return text.substr(at, 64);
    at = end;
  }
  return "";
}

// The broker knows a device by its own credential: made at the first
// registration, kept private in the keychain (here its file, outside the
// container), in no log or trace line. A store whose data was reset knows it
// no more; the device registers it again.
TEST_F(PushEndToEnd, TheBrokerCredentialIsMadeOnceKeptPrivateAndRegisteredAgainAfterTheStoresDataIsReset) {
  const std::string file = dir.path() + "/keychain/items.plist";
  auto credentials = [&] {
    auto reply = client->send("GET", "/admin/push/credentials");
    EXPECT_EQ(reply.status, 200u) << reply.error;
    return json::parse(reply.body);
  };
  auto registers = [&](const std::string& name) {
    AppProcess app(args("c"), dir.path() + "/" + name + ".trace.jsonl");
    const bool saved = !app.waitFor("log", {{"line", "push token saved: success 0000 registered"}}).is_null();
    AppRun r = app.finish(SIGTERM);
    EXPECT_TRUE(saved) << r.stderrText;
    return r;
  };
  const AppRun first = registers("c1");
  EXPECT_FALSE(platform::files::exists(dir.path() + "/c/Library/push-credential")) << "no secret in the container";
  platform::PlistUserDefaults defaults(dir.path() + "/c/Library/Preferences/com.merova.shop.plist");
  const std::string pushId = defaults.string("UD_PUSH_ID").value_or("");
  ASSERT_EQ(pushId.size(), 64u);
  const std::string secret = hexSecretIn(merova::store::test::readFile(file), pushId);
  ASSERT_EQ(secret.size(), 64u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(credentials(), json::array({pushId}));
  const json made = first.first("pushBroker", {{"phase", "credential"}});
  ASSERT_FALSE(made.is_null()) << "a new credential is registered before the first CONNECT";
  EXPECT_EQ(made["registered"], true);

  // The store's data goes; the app's container stays.
  client.reset();
  store.reset();
  store = std::make_unique<StoreProcess>(dir.path() + "/store-reset",
                                         merova::store::test::StartOptions{{"--broker-port", "0"}});
  ASSERT_TRUE(store->running()) << store->startupError();
  brokerPort = store->brokerPort();
  cert = merova::store::test::certificateFromFile(store->certificatePath());
  client = std::make_unique<merova::store::test::StoreClient>(*store, cert.get());
  const AppRun second = registers("c2");
  EXPECT_EQ(credentials(), json::array({pushId}));
  EXPECT_EQ(hexSecretIn(merova::store::test::readFile(file), pushId), secret) << "the same credential, registered again";
  int registrations = 0;
  for (const auto& e : second.events("pushBroker")) registrations += e.value("phase", "") == "credential";
  EXPECT_EQ(registrations, 1);

  for (const AppRun* run : {&first, &second}) {
    EXPECT_EQ(run->stderrText.find(secret), std::string::npos);
    for (const auto& e : run->trace) EXPECT_EQ(e.dump().find(secret), std::string::npos) << e.dump();
  }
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

// The date as the consent toast writes it, in this machine's time zone.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y년 %m월 %d일", &local);
  return text;
}

// A normal start: the first finished page (the home page) is asked for its
// popup, and the popup's answer, preset at the store, reaches the service.
TEST_F(PushEndToEnd, TheConsentAnswerSwitchesTheFlagsAtTheServiceAndShowsTheDatedToast) {
  struct Case {
    const char* answer;
    const char* alert;
    bool marketing;
    const char* toast;
  } cases[] = {
      {"agree", "tarneth.PushOk", true, "기준으로 알림 서비스 수신동의가 정상적으로 처리되었습니다."},
      {"disagree", "tarneth.PushNo", false, "기준으로 알림 서비스 수신거부가 정상적으로 처리되었습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    restartStore();
    setStoreSettings({{"pushConsent", c.answer}});
    const std::string before = today();
    AppProcess app(args(c.answer), dir.path() + "/" + c.answer + ".trace.jsonl");
    const json toast = app.waitFor("toast", {{"phase", "shown"}});
    AppRun r = app.finish(SIGTERM);
    const std::string after = today();
    ASSERT_FALSE(toast.is_null()) << r.stderrText;

    EXPECT_EQ(consentAsks(r), 1);
    EXPECT_TRUE(r.logged("evaluateJavaScript ok : shown")) << "the home page defines the popup";
    EXPECT_FALSE(r.first("alert", {{"kind", "alert"}, {"message", c.alert}}).is_null());
    EXPECT_TRUE(r.first("alertShown", {{"message", c.alert}}).is_null());
    const std::string text = toast["text"];
    EXPECT_TRUE(text == before + " " + c.toast || text == after + " " + c.toast) << text;
    EXPECT_EQ(toast["position"], "bottom");

    const json known = devices();
    ASSERT_EQ(known.size(), 1u) << known.dump();
    const json& device = known.begin().value();
    EXPECT_EQ(device["notification"], true);
    EXPECT_EQ(device["message"], true);
    EXPECT_EQ(device["marketing"], c.marketing);
    EXPECT_EQ(device["flagUpdates"], 1);
  }
}

// The same answer given with the popup's own button once the splash is gone;
// the picture is the toast over the store page.
TEST_F(PushEndToEnd, TheConsentToastShowsOverTheStorePage) {
  setStoreSettings({{"autoNavigate", "/estore/kr/ko/protocol?wait=device&run=set-uid,consent-yes"}});
  const std::string shot = dir.path() + "/consent-toast.png";
  auto all = args("s");
  all.insert(all.end(), {"--screenshot", shot});
  AppProcess app(all, dir.path() + "/s.trace.jsonl");
  const json toast = app.waitFor("toast", {{"phase", "shown"}});
  // The page clicks the link before the button, but a loaded engine may hand the app the link's
  // navigation after the button's alert: the run ends once both have come, not at the toast.
  const json closed = app.waitFor("command", {{"name", "setUID"}});
  AppRun r = app.finish(SIGTERM);
  ASSERT_FALSE(toast.is_null()) << r.stderrText;
  EXPECT_FALSE(closed.is_null());
  EXPECT_EQ(devices().begin().value()["marketing"], true);
  auto image = platform::Image::load(shot);
  ASSERT_TRUE(image) << r.stderrText;
  EXPECT_EQ(image->width(), 375);
  // For the documentation's picture: MEROVA_KEEP_SCREENSHOTS=folder.
  if (const char* keep = std::getenv("MEROVA_KEEP_SCREENSHOTS"))
    std::filesystem::copy_file(shot, std::string(keep) + "/consent-toast-over-store.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// The login page hands a member over; the app signs the member in at the service.
TEST_F(PushEndToEnd, AMemberHandedOverByTheLoginPageIsSignedInAtTheService) {
  setStoreSettings({{"autoNavigate", "/estore/kr/ko/member/login?remember=1&wait=device&run=login"}});
  AppProcess app(args("m"), dir.path() + "/m.trace.jsonl");
  const bool handed = !app.waitFor("login", {{"userId", "merova01"}}).is_null();
  const bool signedIn = !app.waitFor("log", {{"line", "procLoginPush succeeded for 12345"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(handed && signedIn) << r.stderrText;
  const json known = devices();
  ASSERT_EQ(known.size(), 1u) << known.dump();
  EXPECT_EQ(known.begin().value()["customer"], "12345");
  platform::PlistUserDefaults defaults(dir.path() + "/m/Library/Preferences/com.merova.shop.plist");
  // The login token is the push id the service holds as the device's token (kept: remember-me was ticked).
  EXPECT_EQ(defaults.string("UD_USER_TOKEN"), known.begin().value()["token"]);
}

}  // namespace
