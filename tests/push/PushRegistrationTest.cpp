/*
 * Drives token registration, the permission question, consent, customer sign-in and the client's
 * state file through whole launches of the app, and feeds bad input straight to the decoders of
 * answers, states and payloads. A Launch is one start, with the token and the user's answer set
 * before it runs; an Installation strings starts over the same folders, so that one reads what an
 * earlier one stored. The tests then compare stored values, log lines and the request bodies that
 * sent collects. Answers arrive through the queue and a virtual clock, so results count only after
 * running until idle, and after advancing the clock where a route is delayed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/push/PushRegistrar.h"
#include "pushclient/PushClient.h"
#include "shell/DialogBridge.h"
#include "support/AppHarness.h"
#include "support/UnreadableFiles.h"

namespace {

using platform::http::Response;

const std::string kService = "https://127.0.0.1:8443/pushapi/v1";
const std::string kOk = R"({"success":true,"code":"0000","message":"ok"})";

// The push-messaging service as a route table: every operation answers `body`.
void serviceAnswers(AppHarness& h, const std::string& body = kOk, int status = 200) {
  for (const char* op : {"/register", "/flags", "/customer"})
    h.app.httpRoutes().route("POST", kService + op, Response{status, {}, body});
}

// The JSON bodies the app sent to one operation of the service, oldest first.
std::vector<nlohmann::json> sent(AppHarness& h, const std::string& op) {
  // Requests are listed whatever their answer was, so a refused or failed one is included. A body
  // that is not JSON makes parse throw and fails the test.
  std::vector<nlohmann::json> out;
  for (const auto& r : h.app.httpRoutes().requests())
    if (r.url.absoluteString() == kService + op) out.push_back(nlohmann::json::parse(r.body));
  return out;
}

// Takes ints because a value such as 0xff in a braced list of signed chars would be a narrowing
// error. Appending byte by byte also keeps a zero: {0x00} gives a string of length 1, where a
// plain literal would come out empty.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A launch of the installation whose folders `options` name, with the service answering.
struct Launch {
  explicit Launch(platform::PlatformOptions options = {}, std::optional<std::string> token = std::nullopt,
                  unsigned userAllows = platform::push::Alert | platform::push::Sound)
      : h(std::move(options)) {
    // The order matters: the start registers the token and asks for permission, so routes, token
    // and the user's answer all have to be set between install and launch.
    h.install();
    serviceAnswers(h);
    h.app.push().token = std::move(token);
    h.app.push().userAllows = userAllows;
    h.launch();
    h.runUntilIdle();
  }
  AppHarness h;
};

// Launches of one installation; each keeps running (as the earlier harnesses'
// folders must stay) until the installation ends, latest first.
struct Installation {
  // Held by pointer so that the reference returned by launch stays valid when the vector grows;
  // tests keep using an earlier Launch after starting another.
  std::vector<std::unique_ptr<Launch>> launches;
  Launch& launch(std::optional<std::string> token = std::nullopt,
                 unsigned userAllows = platform::push::Alert | platform::push::Sound) {
    platform::PlatformOptions options;
    // The first launch gets default options and so folders of its own. Later ones borrow the
    // folders of the first, which makes them starts of the same installation.
    if (!launches.empty()) options = sameInstallation(launches.front()->h);
    launches.push_back(std::make_unique<Launch>(options, std::move(token), userAllows));
    return *launches.back();
  }
  // A vector's own destructor promises no order, so the launches are popped one by one: the first,
  // whose folders the others use, goes last.
  ~Installation() {
    while (!launches.empty()) launches.pop_back();
  }
};

TEST(PushRegistration, PushIdIsLowerCaseHexTwoDigitsPerByteInOrder) {
  // 0xab is negative where char is signed, so this catches a conversion that extends the sign
  // instead of giving two digits. The byte 0x0a in the first row catches a lost leading zero.
  const std::string token32(32, '\xab');
  struct Case {
    std::string token, pushId;
  } cases[] = {
      {bytes({0x0a, 0xff, 0x10}), "0aff10"},
      {bytes({0x00}), "00"},
      {token32, std::string(64, ' ')},
  };
  // The 64 blanks only hold the place; the real expectation is "ab" 32 times, two digits for each
  // of the 32 bytes.
  cases[2].pushId.clear();
  for (int i = 0; i < 32; ++i) cases[2].pushId += "ab";
  for (const auto& c : cases) {
    Launch l({}, c.token);
    EXPECT_EQ(l.h.stored("UD_PUSH_ID"), c.pushId);
    ASSERT_EQ(sent(l.h, "/register").size(), 1u);
    EXPECT_EQ(sent(l.h, "/register")[0]["token"], c.pushId);
    EXPECT_TRUE(l.h.logged(">>>>>> didRegisterForRemoteNotificationsWithDeviceToken - pushid:" + c.pushId));
  }
}

TEST(PushRegistration, SameTokenKeepsThePushIdAndStillReachesTheClientNewTokenReplacesIt) {
  const std::string first = bytes({1, 2, 3}), second = bytes({4, 5, 6});
  Installation i;
  // The first start stores 010203. The second repeats the token and the third changes it, so
  // storing and reporting can be told apart.
  EXPECT_TRUE(i.launch(first).h.delegate().pushClient().isReady());
  {
    Launch& l = i.launch(first);
    EXPECT_EQ(l.h.stored("UD_PUSH_ID"), "010203");
    ASSERT_EQ(sent(l.h, "/register").size(), 1u);  // the client is told on every launch
    EXPECT_EQ(sent(l.h, "/register")[0]["token"], "010203");
  }
  Launch& l = i.launch(second);
  EXPECT_EQ(l.h.stored("UD_PUSH_ID"), "040506");
  EXPECT_EQ(sent(l.h, "/register")[0]["token"], "040506");
}

TEST(PushRegistration, FailedRegistrationRegistersWithoutTokenAndKeepsTheStoredPushId) {
  AppHarness h;
  h.install();
  serviceAnswers(h);
  h.app.push().registrationError = platform::Error{platform::ErrorDomain::Platform, 3010, "no broker"};
  h.launch();
  h.runUntilIdle();
  // Only gives the harness the name l.h, as in the tests that use Launch, which cannot be used
  // here because it has no way to set a registration error.
  struct {
    AppHarness& h;
  } l{h};
  EXPECT_EQ(l.h.stored("UD_PUSH_ID"), "");
  ASSERT_EQ(sent(l.h, "/register").size(), 1u);
  // The missing token is sent as null, not as an empty string, and the client still becomes ready
  // with it.
  EXPECT_TRUE(sent(l.h, "/register")[0]["token"].is_null());
  EXPECT_EQ(l.h.app.push().registrations(), 1);  // not retried
  EXPECT_TRUE(l.h.delegate().pushClient().isReady());
}

TEST(PushRegistration, PermissionIsAskedOncePerInstallationForAlertAndSound) {
  Installation i;
  {
    Launch& l = i.launch(bytes({1}));
    ASSERT_EQ(l.h.app.push().prompts().size(), 1u);
    // 6 is the alert and sound bits together, the same set that Launch lets the user allow by
    // default.
    EXPECT_EQ(l.h.app.push().prompts()[0], 6u);
    EXPECT_TRUE(l.h.logged(">>>>>> fnRgisterRemotePush"));
  }
  Launch& l = i.launch(bytes({1}));
  // The answer outlives the first start: the second asks nothing, yet the settings below still
  // report what was allowed.
  EXPECT_TRUE(l.h.app.push().prompts().empty());
  EXPECT_EQ(l.h.app.push().currentUserNotificationSettings().types, 6u);
  EXPECT_TRUE(l.h.logged("푸쉬알림이 설정되어 있음"));
}

// The correction switches the notification flag off only for a ready client
// whose user allowed nothing while the flag was on; the marketing flag stays.
TEST(PushRegistration, DeniedPermissionSwitchesNotificationOffOnceTheClientIsReady) {
  Installation i;
  {
    // The user refuses everything. The refusal belongs to the installation, so it holds for the
    // later starts as well.
    Launch& l = i.launch(bytes({7}), platform::push::None);
    EXPECT_TRUE(l.h.logged("didRegisterUserNotificationSettings"));
    EXPECT_TRUE(l.h.logged("푸쉬알림이 설정되지 않음"));
    EXPECT_TRUE(sent(l.h, "/flags").empty());  // not ready yet when the answer came
    l.h.delegate().onSettingPush();            // marketing on, accepted
    l.h.runUntilIdle();
  }
  {
    // This start would allow alert and sound if asked, but permission is asked only once, so the
    // earlier refusal stands. The client is ready from its stored state this time, and the
    // correction goes out.
    Launch& l = i.launch(bytes({7}));
    ASSERT_EQ(sent(l.h, "/flags").size(), 1u);
    const auto body = sent(l.h, "/flags")[0];
    EXPECT_EQ(body["notification"], false);
    EXPECT_EQ(body["message"], true);
    EXPECT_EQ(body["marketing"], true);
    EXPECT_FALSE(l.h.delegate().pushClient().notificationFlag());
  }
  // The flag is off now: nothing more to switch.
  Launch& l = i.launch(bytes({7}));
  EXPECT_TRUE(sent(l.h, "/flags").empty());
}

TEST(PushRegistration, ConsentPopupIsAskedOnTheFirstFinishedPageOfAnInstallationOnly) {
  // Wrapped by the same function as the app's scripts, so that the comparison with the engine's
  // evaluations can be an exact one.
  const std::string call = shell::wrapScript("javascript:pushConfirmPopupCall()");
  auto asked = [&](AppHarness& h) {
    int n = 0;
    for (const auto& s : h.engine().evaluations()) n += s == call;
    return n;
  };
  Installation i;
  {
    Launch& l = i.launch();
    EXPECT_EQ(asked(l.h), 1);
    EXPECT_EQ(l.h.stored("IS_PUSH_INITED"), "YES");
    EXPECT_TRUE(l.h.logged("is_push_inited (null)"));
    // A second finished page in the same run must not ask again, so the count stays at 1.
    l.h.engine().navigate("https://127.0.0.1:8443/estore/kr/ko/product/1");
    l.h.runUntilIdle();
    EXPECT_EQ(asked(l.h), 1);
    EXPECT_TRUE(l.h.logged("is_push_inited YES"));
  }
  EXPECT_EQ(asked(i.launch().h), 0);
  // Any stored value at all keeps the page from being asked.
  AppHarness h;
  h.install();
  // Set after install and before launch, so the value is there when the first page finishes. "NO"
  // counts as much as "YES" does, and it is not overwritten.
  h.defaults().set("IS_PUSH_INITED", "NO");
  h.launch();
  h.runUntilIdle();
  EXPECT_EQ(asked(h), 0);
  EXPECT_EQ(h.stored("IS_PUSH_INITED"), "NO");
}

// Pins the process to Seoul time, because the consent texts carry a local date and would otherwise
// depend on the machine running the test.
struct ConsentDay : ::testing::Test {
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer hold after the setenv
    // below.
    oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Asia/Seoul", 1);
    // Changing the variable alone is not enough for every time function; tzset makes the C library
    // read it again.
    tzset();
  }
  void TearDown() override {
    // A variable that was not set is removed again, since an empty TZ does not mean the same as
    // none.
    if (oldTz)
      setenv("TZ", oldTz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> oldTz;
};

TEST_F(ConsentDay, ConsentAndRefusalInQuickSuccessionSendTwoUpdatesInOrderAndShowTwoDatedToasts) {
  Launch l;
  // 2024-05-06 20:30 UTC is already 7 May in Seoul.
  l.h.app.virtualClock().setEpoch(std::chrono::system_clock::from_time_t(1715027400));
  // With the answers delayed by 500, the refusal is requested while the consent is still
  // unanswered.
  l.h.app.httpRoutes().route("POST", kService + "/flags", Response{200, {}, kOk}, platform::Duration(500));
  l.h.delegate().onSettingPush();
  l.h.delegate().offSettingPush();
  EXPECT_TRUE(l.h.logged("Custom Style Date : 2024년 05월 07일"));
  // The date is the request's: the answers come a day later.
  l.h.app.virtualClock().setEpoch(std::chrono::system_clock::from_time_t(1715027400 + 86400));
  l.h.runUntilIdle();
  l.h.app.advance(platform::Duration(500));
  const auto flags = sent(l.h, "/flags");
  ASSERT_EQ(flags.size(), 2u);
  // The device id is generated, so it is compared with itself. The equality still pins the three
  // flags and allows no further key.
  EXPECT_EQ(flags[0], (nlohmann::json{{"deviceId", flags[0]["deviceId"]}, {"notification", true}, {"message", true},
                                      {"marketing", true}}));
  EXPECT_EQ(flags[1]["marketing"], false);
  auto screen = l.h.app.screen();
  ASSERT_TRUE(screen);
  const auto toasts = screen->toasts();
  // Each answer brings a toast of its own, and the second does not replace the first. Both name 7
  // May, although the clock stands at 8 May when they appear.
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[0].text, "2024년 05월 07일 기준으로 알림 서비스 수신동의가 정상적으로 처리되었습니다.");
  EXPECT_EQ(toasts[1].text, "2024년 05월 07일 기준으로 알림 서비스 수신거부가 정상적으로 처리되었습니다.");
  EXPECT_EQ(toasts[0].position, platform::ui::ToastPosition::Bottom);
  EXPECT_FALSE(l.h.delegate().pushClient().marketingFlag());
}

TEST_F(ConsentDay, AFailingOrUnusableFlagsUpdateShowsNoToastAndKeepsTheFlags) {
  // Each body fails in its own way: a refusal in good form, an error status, text that is no JSON,
  // size, and nesting. The 70 KiB of blanks come before an answer that is otherwise good, so it is
  // the size that must refuse it.
  struct Case {
    int status;
    std::string body;
  } cases[] = {
      {200, R"({"success":false,"code":"E42","message":"refused"})"},
      {500, R"({"message":"down"})"},
      {200, "not json"},
      {200, std::string(70 * 1024, ' ') + kOk},  // over the answer cap
      {200, std::string(40, '[') + std::string(40, ']')},
  };
  for (const auto& c : cases) {
    Launch l;
    l.h.app.httpRoutes().route("POST", kService + "/flags", Response{c.status, {}, c.body});
    l.h.delegate().onSettingPush();
    l.h.runUntilIdle();
    EXPECT_TRUE(l.h.app.screen()->toasts().empty()) << c.body.substr(0, 40);
    // The flag is off in a new installation and may turn on only after the service has accepted,
    // so a failed consent must leave it off.
    EXPECT_FALSE(l.h.delegate().pushClient().marketingFlag());
  }
  // The refusal direction is checked through its log line, which carries the service's code and
  // message. The flag would tell nothing here, as it is off already.
  Launch l;
  l.h.app.httpRoutes().route("POST", kService + "/flags", Response{200, {}, R"({"success":false,"code":"E42","message":"refused"})"});
  l.h.delegate().offSettingPush();
  l.h.runUntilIdle();
  EXPECT_TRUE(l.h.logged("offSettingPush failed: E42 refused"));
}

TEST(PushRegistration, LoginPushSignsTheMemberInAndLogsTheOutcome) {
  Launch l;
  l.h.delegate().loginMemberId = "M1001";
  l.h.delegate().procLoginPush();
  l.h.runUntilIdle();
  EXPECT_TRUE(l.h.logged(">>>>>> procLoginPush - M1001"));
  ASSERT_EQ(sent(l.h, "/customer").size(), 1u);
  EXPECT_EQ(sent(l.h, "/customer")[0]["customer"], "M1001");
  EXPECT_EQ(sent(l.h, "/customer")[0]["deviceId"], l.h.delegate().pushClient().deviceId());
  EXPECT_EQ(l.h.delegate().pushClient().customer(), "M1001");

  // From here the service cannot be reached. The new member id is sent but not accepted, so the
  // client has to keep M1001.
  l.h.app.httpRoutes().fail("POST", kService + "/customer",
                            platform::Error::url(platform::url_error::CannotConnectToHost, "refused"));
  l.h.delegate().loginMemberId = "M2002";
  l.h.delegate().procLoginPush();
  l.h.runUntilIdle();
  EXPECT_TRUE(l.h.logged("procLoginPush failed: NETWORK -1004 refused"));
  EXPECT_EQ(l.h.delegate().pushClient().customer(), "M1001");
}

TEST(PushRegistration, TerminationClearsTheLoginButNotThePushState) {
  Launch l({}, bytes({9, 9}));
  // Signs in first, so that the cleared values checked below differ from what was there before the
  // end.
  l.h.global().setLogInInfo("user", "0909", false);
  l.h.app.terminate();
  EXPECT_EQ(l.h.stored("UD_USER_ID"), "");
  EXPECT_EQ(l.h.stored("UD_AUTO_LOGIN_FLAG"), "0");
  EXPECT_EQ(l.h.shared("SD_LOGIN_STATE"), "N");
  EXPECT_EQ(l.h.stored("UD_PUSH_ID"), "0909");
  EXPECT_EQ(l.h.stored("IS_PUSH_INITED"), "YES");
  // Ending the app clears the login on the device only; no customer update goes to the service.
  EXPECT_TRUE(sent(l.h, "/customer").empty());
}

TEST(PushClientState, KeptAcrossLaunchesAndADamagedFileIsSetAsideForAFreshOne) {
  Installation i;
  std::string deviceId;
  {
    Launch& l = i.launch(bytes({5}));
    l.h.delegate().onSettingPush();
    l.h.runUntilIdle();
    deviceId = l.h.delegate().pushClient().deviceId();
    EXPECT_EQ(deviceId.size(), 32u);
  }
  {
    Launch& l = i.launch(bytes({5}));
    EXPECT_EQ(l.h.delegate().pushClient().deviceId(), deviceId);
    EXPECT_TRUE(l.h.delegate().pushClient().marketingFlag());
  }
  const std::string file = i.launches.front()->h.app.options().containerDir + "/Library/push-client.json";
  // The text breaks off before the closing brace, so it does not decode. The next start must make
  // a new device id and keep these exact bytes under the .corrupt name.
  ASSERT_TRUE(platform::files::writeAtomically(file, "{\"deviceId\": 3").ok());
  Launch& l = i.launch();
  EXPECT_NE(l.h.delegate().pushClient().deviceId(), deviceId);
  EXPECT_FALSE(l.h.delegate().pushClient().marketingFlag());
  EXPECT_EQ(platform::files::read(file + ".corrupt"), "{\"deviceId\": 3");
}

// The state file of an installation that ran once, replaced by what a disk
// may hold: what cannot be read stops the start and stays as it was; what is
// too large or does not decode is kept aside before a new state is written.
TEST(PushClientState, AHostileStateFileStopsTheStartOrIsKeptAside) {
  // Stops means that install fails and the entry is left alone; SetAside means that the start goes
  // on with a new state and the old file gets the .corrupt suffix.
  enum class Then { Stops, SetAside };
  struct Row {
    const char* name;
    std::function<void(const std::string&)> plant;
    Then then;
  };
  auto write = [](std::string bytes) {
    return [bytes](const std::string& path) { ASSERT_TRUE(platform::files::writeAtomically(path, bytes).ok()); };
  };
  std::vector<Row> rows = {
      {"too large", write(std::string(platform::files::kSmallFileCap + 1, ' ')), Then::SetAside},
      {"nested past the cap", write(std::string(5000, '[') + std::string(5000, ']')), Then::SetAside},
  };
  for (const auto& unreadable : unreadableFiles()) rows.push_back({unreadable.name, unreadable.plant, Then::Stops});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation i;
    const std::string deviceId = i.launch(bytes({5})).h.delegate().pushClient().deviceId();
    const std::string file = i.launches.front()->h.app.options().containerDir + "/Library/push-client.json";
    row.plant(file);
    struct stat planted {};
    // lstat describes the planted entry itself, even if it is a link, which stat would follow.
    ASSERT_EQ(::lstat(file.c_str(), &planted), 0);
    // Only a regular file is read, since opening another kind of entry could block or fail. The
    // marker "(big)" stands for content that read did not return, and the byte comparison further
    // down is skipped for it.
    const std::string plantedBytes = S_ISREG(planted.st_mode) ? platform::files::read(file).value_or("(big)") : "";
    if (row.then == Then::Stops) {
      // Launch is no use here because the start is meant to fail; install is called directly on
      // the same folders so that its error can be examined.
      AppHarness h(sameInstallation(i.launches.front()->h));
      auto started = h.app.install();
      ASSERT_FALSE(started.ok());
      EXPECT_NE(started.error().message.find("cannot read the push-messaging client's state: "), std::string::npos)
          << started.error().message;
      EXPECT_NE(started.error().message.find(file), std::string::npos) << started.error().message;
      struct stat after {};
      ASSERT_EQ(::lstat(file.c_str(), &after), 0);
      // The same inode and mode show that the entry was neither replaced nor given other
      // permissions.
      EXPECT_EQ(after.st_ino, planted.st_ino);
      EXPECT_EQ(after.st_mode, planted.st_mode);
      EXPECT_FALSE(platform::files::exists(file + ".corrupt"));
      continue;
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    Launch& l = i.launch(bytes({5}));
    EXPECT_NE(l.h.delegate().pushClient().deviceId(), deviceId);
    struct stat aside {};
    ASSERT_EQ(::stat((file + ".corrupt").c_str(), &aside), 0);
    // A rename keeps the inode while a copy would get a new one, so this shows that the file was
    // moved.
    EXPECT_EQ(aside.st_ino, before.st_ino) << "the planted file itself is kept";
    if (plantedBytes != "(big)") {
      EXPECT_EQ(platform::files::read(file + ".corrupt"), plantedBytes);
    }
    const auto fresh = pushclient::decodeState(platform::files::read(file).value_or(""));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->deviceId, l.h.delegate().pushClient().deviceId());
    bool logged = false;
    for (const auto& line : l.h.logLines()) logged |= line.find(file + ".corrupt") != std::string::npos;
    EXPECT_TRUE(logged);
  }
}

// A start with the token the client has already is no write to the disk;
// a new token is.
TEST(PushClientState, TheSameTokenAtTheNextStartWritesNothing) {
  Installation i;
  i.launch(bytes({5}));
  const std::string file = i.launches.front()->h.app.options().containerDir + "/Library/push-client.json";
  // A state write puts a new file in place of the old one, so a changed inode number marks a
  // write. 0 stands for a missing file.
  auto inode = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const ino_t first = inode();
  ASSERT_NE(first, ino_t(0));
  i.launch(bytes({5}));
  EXPECT_EQ(inode(), first) << "rewritten with the same state";
  i.launch(bytes({6}));
  EXPECT_NE(inode(), first);
  const auto state = pushclient::decodeState(platform::files::read(file).value_or(""));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->token, "06");
}

TEST(PushClientState, EncodingRoundTripsAndMalformedStatesAreRefused) {
  // The values follow the order of the fields, and the flags are not all alike, so that a mix-up
  // between them can show.
  pushclient::PushClientState s{"abcd", "0aff", true, false, true, true, "M9"};
  const auto back = pushclient::decodeState(pushclient::encodeState(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->deviceId, "abcd");
  EXPECT_EQ(back->token, "0aff");
  EXPECT_TRUE(back->registered);
  EXPECT_FALSE(back->notification);
  EXPECT_TRUE(back->marketing);
  EXPECT_EQ(back->customer, "M9");
  // The last two texts have all seven keys. One has an empty device id, the other has text where
  // registered has to be a boolean.
  for (const char* bad : {"", "[]", "{}", R"({"deviceId":"","token":"","registered":true,"notification":true,"message":true,"marketing":true,"customer":""})",
                          R"({"deviceId":"a","token":"","registered":"yes","notification":true,"message":true,"marketing":true,"customer":""})"})
    EXPECT_FALSE(pushclient::decodeState(bad)) << bad;
}

// Every answer of the service is outside input: capped, and read strictly.
TEST(PushServiceAnswer, HostileAnswersAreFailuresNeverCrashes) {
  // The status is judged first, so a good body under 503 is still a failure. A numeric code is
  // read as text, 7 as "7", and a missing one is empty. Seventeen nested arrays are too deep, but
  // twenty brackets inside a string are plain text and pass. A success given as the text "true" is
  // refused.
  struct Case {
    int status;
    std::string body;
    bool success;
    std::string code;
  } cases[] = {
      {200, kOk, true, "0000"},
      {200, R"({"success":true,"code":7})", true, "7"},
      {204, "", false, "BAD_ANSWER"},
      {200, R"({"success":"true"})", false, "BAD_ANSWER"},
      {200, "[true]", false, "BAD_ANSWER"},
      {200, std::string(17, '[') + std::string(17, ']'), false, "BAD_ANSWER"},
      {200, "{\"success\":true,\"message\":\"" + std::string(70000, 'x') + "\"}", false, "BAD_ANSWER"},
      {200, "{\"success\":true,\"message\":\"[[[[[[[[[[[[[[[[[[[[\"}", true, ""},
      {200, std::string("{\"success\":true,\"code\":\"\xff\xfe\"}"), false, "BAD_ANSWER"},
      {503, kOk, false, "HTTP 503"},
      {302, "", false, "HTTP 302"},
  };
  for (const auto& c : cases) {
    const auto r = pushclient::readAnswer(c.status, c.body);
    EXPECT_EQ(r.success, c.success) << c.body.substr(0, 60);
    EXPECT_EQ(r.code, c.code) << c.body.substr(0, 60);
  }
}

}  // namespace

namespace {

// What a broker delivers is outside input: only a capped JSON object passes.
TEST(PushPayload, HostilePayloadsAreDroppedAndAUsableOneKeepsItsTypes) {
  // The values keep the types they had in the JSON: the badge must come out as an integer and the
  // nested aps as a map.
  const auto good = platform::push::parsePayload(R"({"aps":{"alert":"세일","badge":3},"link":"/estore/kr/ko","n":1.5})");
  ASSERT_TRUE(good);
  // A link that is not text compares as empty and fails the check, instead of being read through
  // an empty result.
  EXPECT_EQ(good->at("link").asString() ? *good->at("link").asString() : "", "/estore/kr/ko");
  ASSERT_TRUE(good->at("aps").asMap());
  EXPECT_TRUE(good->at("aps").asMap()->at("badge").isInteger());
  const std::string deep = std::string(17, '[') + std::string(17, ']');
  // One bad part refuses the whole payload: an array or text at the top, a null member, nesting
  // too deep, too many bytes, invalid UTF-8 or a missing closing brace.
  for (const std::string& bad : {std::string(""), std::string("[1]"), std::string("\"text\""), std::string("{\"a\":null}"),
                                 std::string("{\"a\":") + deep + "}", std::string("{\"a\":\"") + std::string(4100, 'x') + "\"}",
                                 std::string("{\"a\":\"\xff\"}"), std::string("{\"a\":1")})
    EXPECT_FALSE(platform::push::parsePayload(bad)) << bad.substr(0, 30);
}

}  // namespace
