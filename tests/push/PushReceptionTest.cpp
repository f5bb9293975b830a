// A push reaching the app on every path: its state line, the look-up at the
// push-messaging service, the badge, the read report, the alert and what its
// buttons open.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/IntroViewController.h"
#include "platform/ui/AlertController.h"
#include "push/PushLink.h"
#include "support/AppHarness.h"

namespace {

using platform::Value;
using platform::ValueMap;
using platform::http::Response;
using platform::ui::ApplicationState;

// The service's routes and the request filters below both append an operation to this base, so it
// has to match the address the app uses. Otherwise no route would answer and the filters would
// count nothing.
const std::string kService = "https://127.0.0.1:8443/pushapi/v1";
const std::string kOk = R"({"success":true,"code":"0000","message":"ok"})";
// The launch loads this start page before a test acts, so it comes first in each expected list of
// loaded addresses.
const std::string kHome = "https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y";
const std::string kSplashInfo = "https://127.0.0.1:8443/estore/kr/ko/getSplashVersion";
const std::string kVersion = "https://127.0.0.1:8443/estore/kr/ko/getAppVersion?ncode=01&pcode=02";
// A tapped alert goes away animated; its handler runs once it is off screen.
constexpr platform::Duration kDismissal = platform::ui::Window::kDismissDuration + platform::ui::Window::kPresentDuration;

// The id is a Value, not an int, so that a test can send it as a number, as text or as something
// unusable. The badge of 1 differs from the 5 that Running sets and from the 0 expected after a
// push, so a badge copied from the payload would be noticed.
ValueMap payloadWith(Value id, const std::string& alert = "세일 시작") {
  return {{"aps", Value(ValueMap{{"alert", Value(alert)}, {"badge", Value(1)}, {"sound", Value("default")}})},
          {"i", std::move(id)}};
}

// A missing title is written as an explicit JSON null, so the key is present either way. Both arms
// of the conditional are made json values because a string and a null have no common type.
std::string messageAnswer(int id, const std::optional<std::string>& title, const std::string& link) {
  nlohmann::json data = {{"id", id}, {"body", "오늘만 20% 할인"}, {"link", link}};
  data["title"] = title ? nlohmann::json(*title) : nlohmann::json();
  return nlohmann::json{{"success", true}, {"code", "0000"}, {"message", "found"}, {"data", data}}.dump();
}

// One started app with the service answering, its start page loaded and nothing left to run.
// Table-driven tests make a new one for each row, so request lists, stored links and alerts do not
// carry over between rows.
struct Running {
  Running() {
    h.install();
    // The routes and the token have to be in place before the launch, because the start itself
    // registers the token with the service.
    for (const char* op : {"/register", "/flags", "/customer", "/read"})
      h.app.httpRoutes().route("POST", kService + op, Response{200, {}, kOk});
    h.app.push().token = std::string(32, '\x11');
    h.launch();
    h.runUntilIdle();
    // A badge above zero makes a clearing visible: 5 must become 0 after a remote push and must
    // still be 5 after a local notification.
    platform::application().setApplicationIconBadgeNumber(5);
  }
  // Plants the answer to one look-up. Call it before the push is delivered, since the look-up goes
  // out once the queue runs.
  void message(int id, const std::optional<std::string>& title, const std::string& link) {
    h.app.httpRoutes().route("GET", kService + "/messages/" + std::to_string(id),
                             Response{200, {}, messageAnswer(id, title, link)});
  }
  // Asks the screen anew on each call, so after a dismissal it gives the alert that followed, or
  // null when none is up.
  std::shared_ptr<platform::ui::AlertController> alert() { return h.app.screen()->alert(); }
  // Lists what the web engine was asked to load, in order. An address that was refused or handed
  // to the browser does not appear here, so an unchanged list means that the shell loaded nothing.
  std::vector<std::string> loaded() {
    std::vector<std::string> out;
    for (const auto& r : h.engine().requests()) out.push_back(r.url.absoluteString());
    return out;
  }
  // A body that is not JSON makes parse throw and fails the test, so the reports are checked for
  // form as well as for number.
  std::vector<nlohmann::json> reads() {
    std::vector<nlohmann::json> out;
    for (const auto& r : h.app.httpRoutes().requests())
      if (r.url.absoluteString() == kService + "/read") out.push_back(nlohmann::json::parse(r.body));
    return out;
  }
  // With a start position of 0, rfind can match only at the beginning, which makes it a prefix
  // test that fits any message id. Requests count as soon as they are sent, so a look-up that got
  // a 404 or still waits for its answer is included.
  int lookUps() {
    int n = 0;
    for (const auto& r : h.app.httpRoutes().requests())
      if (r.method == "GET" && r.url.absoluteString().rfind(kService + "/messages/", 0) == 0) ++n;
    return n;
  }
  AppHarness h;
};

TEST(PushReception, EveryArrivalPathWritesItsStateLineAndShowsTheMessage) {
  struct Case {
    const char* what;
    // Each path is a function because they enter the app differently: two pass a state to deliver,
    // while activating a notification passes none and is expected to be logged as Inactive.
    std::function<void(Running&, const ValueMap&)> arrive;
    const char* line;
  } cases[] = {
      {"arrives while active", [](Running& r, const ValueMap& p) { r.h.app.push().deliver(p, ApplicationState::Active); },
       ">>>>>> didReceiveRemoteNotification - applicationState = UIApplicationStateActive"},
      {"arrives in the background",
       [](Running& r, const ValueMap& p) { r.h.app.push().deliver(p, ApplicationState::Background); },
       ">>>>>> didReceiveRemoteNotification - applicationState = UIApplicationStateBackground"},
      {"its notification is activated", [](Running& r, const ValueMap& p) { r.h.app.activateNotification(p); },
       ">>>>>> didReceiveRemoteNotification - applicationState = UIApplicationStateInactive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Running r;
    r.message(7, "특가 안내", "https://127.0.0.1:8443/estore/kr/ko/product/10001?from=push");
    c.arrive(r, payloadWith(Value(7)));
    r.h.runUntilIdle();
    EXPECT_TRUE(r.h.logged(c.line));
    // The tail of this line is the code and message from messageAnswer, so it shows that the
    // service's answer was read. The tag is didReceive on all three paths.
    EXPECT_TRUE(r.h.logged(">>>>>> didReceivePush - tag:didReceive result:success 0000 found"));
    EXPECT_EQ(r.lookUps(), 1);
    EXPECT_EQ(platform::application().applicationIconBadgeNumber(), 0);
    ASSERT_EQ(r.reads().size(), 1u);
    EXPECT_EQ(r.reads()[0]["messageId"], 7);
    auto alert = r.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "특가 안내");
    EXPECT_EQ(alert->message(), "오늘만 20% 할인");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title(), "취소");
    EXPECT_EQ(alert->actions()[0].style(), platform::ui::AlertActionStyle::Cancel);
    EXPECT_EQ(alert->actions()[1].title(), "확인");
    EXPECT_EQ(alert->actions()[1].style(), platform::ui::AlertActionStyle::Default);
    // The link already has a query, so the app marker is joined with an ampersand. A link without
    // one gets it after a question mark, as /estore/kr/ko becomes /estore/kr/ko?isAppConnect=Y.
    // The result is stored before a button is tapped.
    EXPECT_EQ(r.h.delegate().pendingPushLink,
              "https://127.0.0.1:8443/estore/kr/ko/product/10001?from=push&isAppConnect=Y");
    EXPECT_EQ(r.h.delegate().pendingPushTitle, "특가 안내");

    ASSERT_TRUE(r.h.app.screen()->tapAction("확인"));
    r.h.app.advance(kDismissal);
    r.h.runUntilIdle();
    EXPECT_EQ(r.loaded(), (std::vector<std::string>{
                              kHome, "https://127.0.0.1:8443/estore/kr/ko/product/10001?from=push&isAppConnect=Y"}));
    // Loaded as the shell loads any address: with its own headers.
    EXPECT_EQ(r.h.engine().requests().back().headers, r.h.engine().requests().front().headers);
  }
}

// A pushed link is an address from outside: "확인" loads it only when it is
// a store page. Another web address goes to the browser; every other scheme
// is refused, neither loaded nor handed out, and never runs as a command.
TEST(PushReception, APushedLinkGoesWhereTheRulesSayAndTheTraceNamesTheRule) {
  struct Case {
    const char* link;
    const char* rule;
    bool loads;          // in the shell, as a shell request
    const char* handed;  // to the browser; nullptr when nothing leaves
  } cases[] = {
      {"https://127.0.0.1:8443/estore/kr/ko/product/10001", "shell-store-page", true, nullptr},
      {"javascript:alert(document.domain)//", "shell-refused", false, nullptr},
      {"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==", "shell-refused", false, nullptr},
      {"file:///etc/passwd", "shell-refused", false, nullptr},
      {"merovaostan://loginAppleID", "shell-refused", false, nullptr},
      {"https://evil.example/login", "shell-outside", false, "https://evil.example/login?isAppConnect=Y"},
      // The store's host and port over plain http is another origin.
      {"http://127.0.0.1:8443/estore/kr/ko", "shell-outside", false,
       "http://127.0.0.1:8443/estore/kr/ko?isAppConnect=Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    Running r;
    r.message(6, "안내", c.link);
    r.h.app.push().deliver(payloadWith(Value(6)), ApplicationState::Active);
    r.h.runUntilIdle();
    // The expected address comes from the push code's own preparation. The optional is opened
    // without a check, so each row needs a link that parses. Even a link that will be refused is
    // prepared and stored; the rule is applied only at the tap.
    const std::string prepared = *push::prepareLink(std::string(c.link));
    ASSERT_EQ(r.h.delegate().pendingPushLink, prepared);
    ASSERT_TRUE(r.h.app.screen()->tapAction("확인"));
    r.h.app.advance(kDismissal);
    r.h.runUntilIdle();

    // Earlier loads may be in the trace as well, so the last entry is taken as the decision on the
    // tapped link.
    const auto decided = r.h.app.traceEvents("shellLoad").back();
    EXPECT_EQ(decided["url"], prepared);
    EXPECT_EQ(decided["via"], "loadWebViewWithKeyValue");
    EXPECT_EQ(decided["rule"], c.rule);
    EXPECT_EQ(decided["policy"], c.loads ? "allow" : "cancel");
    const std::vector<std::string> loads =
        c.loads ? std::vector<std::string>{kHome, prepared} : std::vector<std::string>{kHome};
    EXPECT_EQ(r.loaded(), loads);
    EXPECT_EQ(r.h.engine().requests().back().headers.size(), 3u);  // a shell request, the start page's or the link's
    EXPECT_EQ(r.h.app.applicationPeer().opened(),
              c.handed ? std::vector<std::string>{c.handed} : std::vector<std::string>{});
    // A refused link is not even offered to the desktop.
    EXPECT_EQ(r.h.app.traceEvents("open").size(), c.handed ? 1u : 0u);
    EXPECT_TRUE(r.h.app.traceEvents("signIn").empty());
    EXPECT_TRUE(r.h.app.traceEvents("command").empty());
    // Both sides are booleans, so the line must be in the log for the refused rows and must be
    // absent for the store page and the outside addresses.
    EXPECT_EQ(r.h.logged("not loaded, the shell loads no address of this scheme: " + prepared),
              std::string(c.rule) == "shell-refused");
  }
}

TEST(PushReception, CancelLoadsNothingAndKeepsThePreparedLink) {
  Running r;
  r.message(3, "t", "https://127.0.0.1:8443/estore/kr/ko");
  // The text "3" has to end up as message 3: only /messages/3 has a route here, and the link
  // checked below comes from its answer.
  r.h.app.push().deliver(payloadWith(Value("3")), ApplicationState::Active);  // the id as text
  r.h.runUntilIdle();
  ASSERT_TRUE(r.h.app.screen()->tapAction("취소"));
  r.h.app.advance(kDismissal);
  r.h.runUntilIdle();
  EXPECT_EQ(r.loaded(), std::vector<std::string>{kHome});
  EXPECT_EQ(r.h.delegate().pendingPushLink, "https://127.0.0.1:8443/estore/kr/ko?isAppConnect=Y");
  EXPECT_FALSE(r.h.app.screen()->alert());
}

// The link is a store page that would load, so it is the null title that keeps "확인" from opening
// it.
TEST(PushReception, AMessageWithoutATitleOpensNothing) {
  Running r;
  r.message(4, std::nullopt, "https://127.0.0.1:8443/estore/kr/ko/event");
  r.h.app.push().deliver(payloadWith(Value(4)), ApplicationState::Active);
  r.h.runUntilIdle();
  ASSERT_TRUE(r.alert());
  // The alert has no title at all, not the "[Push Message]" of the fallback, because the look-up
  // itself succeeded.
  EXPECT_EQ(r.alert()->title(), std::nullopt);
  ASSERT_TRUE(r.h.app.screen()->tapAction("확인"));
  r.h.app.advance(kDismissal);
  r.h.runUntilIdle();
  EXPECT_EQ(r.loaded(), std::vector<std::string>{kHome});
  EXPECT_EQ(r.h.delegate().pendingPushTitle, std::nullopt);
}

// The first push leaves a usable link stored, and cancelling keeps it. If the second push left it
// there when its own link failed to parse, "확인" under the title "second" would open /first.
TEST(PushReception, ALinkThatDoesNotParseClearsTheOlderOneAndOpensNothing) {
  Running r;
  r.message(1, "first", "https://127.0.0.1:8443/estore/kr/ko/first");
  r.message(2, "second", "not a link");
  r.h.app.push().deliver(payloadWith(Value(1)), ApplicationState::Active);
  r.h.runUntilIdle();
  // The first alert has to be gone before the second push comes. Otherwise the second would wait
  // behind it and the later tap would land on the first.
  ASSERT_TRUE(r.h.app.screen()->tapAction("취소"));
  r.h.app.advance(kDismissal);
  r.h.runUntilIdle();
  r.h.app.push().deliver(payloadWith(Value(2)), ApplicationState::Active);
  r.h.runUntilIdle();
  EXPECT_EQ(r.h.delegate().pendingPushLink, std::nullopt);
  EXPECT_EQ(r.h.delegate().pendingPushTitle, "second");
  ASSERT_TRUE(r.h.app.screen()->tapAction("확인"));
  r.h.app.advance(kDismissal);
  r.h.runUntilIdle();
  EXPECT_EQ(r.loaded(), std::vector<std::string>{kHome});
}

TEST(PushReception, AFailedLookUpStillClearsTheBadgeReportsReadAndShowsThePushsOwnText) {
  struct Case {
    const char* what;
    ValueMap payload;
    // Separates a push whose id is unusable, which must cause no request, from one whose id was
    // asked for and not found. Zero counts as unusable.
    int lookUps;
  } cases[] = {
      {"no id", ValueMap{{"aps", Value(ValueMap{{"alert", Value("세일 시작")}})}}, 0},
      {"id zero", payloadWith(Value(0)), 0},
      {"id not numeric", payloadWith(Value("abc")), 0},
      {"unknown message", payloadWith(Value(99)), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Running r;
    r.h.app.httpRoutes().route("GET", kService + "/messages/99",
                               Response{404, {}, R"({"success":false,"code":"E406","message":"no such message"})"});
    // A link is in store before the push, so the tap further down also shows that confirming this
    // alert does not open it.
    r.h.delegate().pendingPushLink = "https://127.0.0.1:8443/kept";
    r.h.app.push().deliver(c.payload, ApplicationState::Active);
    r.h.runUntilIdle();
    EXPECT_EQ(r.lookUps(), c.lookUps);
    EXPECT_EQ(platform::application().applicationIconBadgeNumber(), 0);
    ASSERT_EQ(r.reads().size(), 1u);
    // The report goes out even without a message, with a null id. The 99 of the last row is not
    // passed on either, since its look-up failed.
    EXPECT_TRUE(r.reads()[0]["messageId"].is_null());
    auto alert = r.alert();
    ASSERT_TRUE(alert);
    // This fixed title is used when the payload's alert is plain text and so has no title of its
    // own.
    EXPECT_EQ(alert->title(), "[Push Message]");
    EXPECT_EQ(alert->message(), "세일 시작");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0].title(), "취소");
    EXPECT_EQ(alert->actions()[1].title(), "확인");
    ASSERT_TRUE(r.h.app.screen()->tapAction("확인"));
    r.h.app.advance(kDismissal);
    r.h.runUntilIdle();
    EXPECT_EQ(r.loaded(), std::vector<std::string>{kHome});
    // The fallback leaves what an earlier message prepared.
    EXPECT_EQ(r.h.delegate().pendingPushLink, "https://127.0.0.1:8443/kept");
  }
}

TEST(PushReception, ADictionaryAlertShowsItsTitleAndBodyInTheFallback) {
  Running r;
  // Without an "i" there is no look-up, so both texts can come only from the payload, and the
  // dictionary's title takes the place of the fixed one.
  ValueMap payload{{"aps", Value(ValueMap{{"alert", Value(ValueMap{{"title", Value("제목")}, {"body", Value("본문")}})}})}};
  r.h.app.push().deliver(payload, ApplicationState::Active);
  r.h.runUntilIdle();
  ASSERT_TRUE(r.alert());
  EXPECT_EQ(r.alert()->title(), "제목");
  EXPECT_EQ(r.alert()->message(), "본문");
}

TEST(PushReception, AnAlertThatArrivesWhileAnotherIsShownWaitsAndFollowsInArrivalOrder) {
  Running r;
  r.message(1, "first", "https://127.0.0.1:8443/a");
  r.message(2, "second", "https://127.0.0.1:8443/b");
  r.h.app.push().deliver(payloadWith(Value(1)), ApplicationState::Active);
  // Running until idle between the two deliveries puts the first alert on screen before the second
  // push arrives, which is the situation under test.
  r.h.runUntilIdle();
  r.h.app.push().deliver(payloadWith(Value(2)), ApplicationState::Active);
  r.h.runUntilIdle();
  ASSERT_TRUE(r.alert());
  EXPECT_EQ(r.alert()->title(), "first");
  ASSERT_TRUE(r.h.app.screen()->tapAction("취소"));
  // The time covers taking one alert away and bringing the next one up, so the waiting alert can
  // be examined right afterwards.
  r.h.app.advance(kDismissal);
  r.h.runUntilIdle();
  ASSERT_TRUE(r.alert());
  EXPECT_EQ(r.alert()->title(), "second");
  // "확인" acts on the values stored when it is tapped: the latest message's.
  ASSERT_TRUE(r.h.app.screen()->tapAction("확인"));
  r.h.app.advance(kDismissal);
  r.h.runUntilIdle();
  EXPECT_EQ(r.loaded(), (std::vector<std::string>{kHome, "https://127.0.0.1:8443/b?isAppConnect=Y"}));
}

// Only one push alert waits behind the one on screen: a newer push replaces
// it, so a burst of pushes ends as two alerts, the first and the newest.
TEST(PushReception, ANewerPushReplacesTheAlertThatWaitsAndNeverStacks) {
  Running r;
  for (int id = 1; id <= 4; ++id) r.message(id, "m" + std::to_string(id), "https://127.0.0.1:8443/" + std::to_string(id));
  // m1 goes on screen and m2 waits, then m3 takes the place of m2 and m4 that of m3. Two cancels
  // therefore empty the screen, not four.
  for (int id = 1; id <= 4; ++id) {
    r.h.app.push().deliver(payloadWith(Value(id)), ApplicationState::Active);
    r.h.runUntilIdle();
  }
  ASSERT_TRUE(r.alert());
  EXPECT_EQ(r.alert()->title(), "m1");
  const auto window = platform::application().firstWindow();
  ASSERT_TRUE(window);
  // The alert on screen is not part of this count, so it is 1 after four pushes and 0 once m4 has
  // been shown.
  EXPECT_EQ(window->waitingPresentations(), 1u);
  ASSERT_TRUE(r.h.app.screen()->tapAction("취소"));
  r.h.app.advance(kDismissal);
  r.h.runUntilIdle();
  ASSERT_TRUE(r.alert());
  EXPECT_EQ(r.alert()->title(), "m4");
  ASSERT_TRUE(r.h.app.screen()->tapAction("취소"));
  r.h.app.advance(kDismissal);
  r.h.runUntilIdle();
  EXPECT_FALSE(r.alert());
  EXPECT_EQ(window->waitingPresentations(), 0u);
}

TEST(PushReception, ALaunchByAPushLooksItUpWithTagDidFinishAndConfirmingOnTheSplashOpensItAfterTheStartPage) {
  // Running does not fit here, because the delayed store answers and the launch options have to be
  // in place before the start.
  AppHarness h;
  h.install();
  for (const char* op : {"/register", "/flags", "/customer", "/read"})
    h.app.httpRoutes().route("POST", kService + op, Response{200, {}, kOk});
  h.app.httpRoutes().route("GET", kService + "/messages/5",
                           Response{200, {}, messageAnswer(5, "새 소식", "https://127.0.0.1:8443/estore/kr/ko/news")});
  // A slow store keeps the splash up while the push is shown.
  h.app.httpRoutes().route("POST", kSplashInfo, Response{200, {}, "{}"}, platform::Duration(60000));
  h.app.httpRoutes().route("GET", kVersion, Response{200, {}, "{}"}, platform::Duration(60000));
  // The launch carries two addresses, one from the push and one from a deep link, so that it can
  // be seen which of them takes precedence.
  h.launch({{platform::ui::kLaunchOptionsRemoteNotificationKey, Value(payloadWith(Value(5)))},
            {platform::ui::kLaunchOptionsURLKey, Value("merovaostan://127.0.0.1:8443/estore/kr/ko/other")}});
  h.runUntilIdle();
  EXPECT_TRUE(h.logged(">>>>>> didReceivePush - tag:didFinish result:success 0000 found"));
  // The splash is up; the main screen, made ahead, is not shown and has loaded only its start page.
  ASSERT_EQ(h.delegate().window->rootViewController(), h.delegate().introViewController);
  ASSERT_EQ(h.engine().requests().size(), 1u);
  ASSERT_TRUE(h.app.screen()->alert());
  EXPECT_EQ(h.app.screen()->alert()->title(), "새 소식");
  ASSERT_TRUE(h.app.screen()->tapAction("확인"));
  // The main screen is not shown yet, so confirming loads nothing at this point; the address is
  // held until that screen takes over.
  h.app.advance(kDismissal);
  h.runUntilIdle();
  // The newest address for the main screen wins over the deep link of the launch.
  EXPECT_EQ(h.delegate().pendingAddress().held(), "https://127.0.0.1:8443/estore/kr/ko/news?isAppConnect=Y");
  // 20000 is well short of the 60000 after which the store answers, so the splash has to give way
  // without those answers.
  h.app.advance(platform::Duration(20000));
  h.runUntilIdle();
  ASSERT_TRUE(h.delegate().mainView);
  std::vector<std::string> loaded;
  for (const auto& req : h.engine().requests()) loaded.push_back(req.url.absoluteString());
  // The start page stays ahead of the held address, and the deep link to /other is not loaded at
  // all.
  EXPECT_EQ(loaded, (std::vector<std::string>{kHome, "https://127.0.0.1:8443/estore/kr/ko/news?isAppConnect=Y"}));
}

TEST(PushReception, ALocalNotificationOnlyWritesItsStateLine) {
  struct Case {
    ApplicationState state;
    // Empty for the value 9, which matches neither of the states in the other rows: nothing at all
    // may be logged for it.
    std::optional<std::string> line;
  } cases[] = {
      {ApplicationState::Active, ">>>>>> didReceiveLocalNotification - applicationState = UIApplicationStateActive"},
      {ApplicationState::Background,
       ">>>>>> didReceiveLocalNotification - applicationState = UIApplicationStateBackground"},
      {static_cast<ApplicationState>(9), std::nullopt},
  };
  for (const Case& c : cases) {
    Running r;
    // A local notification is delivered without a state, so the one to be logged has to be set on
    // the application beforehand.
    r.h.app.applicationPeer().state = c.state;
    // The launch has already logged lines and sent requests. Counting both here limits the checks
    // below to what the notification causes.
    const auto before = r.h.logLines().size();
    const auto requests = r.h.app.httpRoutes().requests().size();
    r.h.delegate().didReceiveLocalNotification(platform::application(), Value(ValueMap{{"alertBody", Value("x")}}));
    r.h.runUntilIdle();
    const auto lines = r.h.logLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
              c.line ? std::vector<std::string>{*c.line} : std::vector<std::string>{});
    EXPECT_EQ(r.h.app.httpRoutes().requests().size(), requests);
    EXPECT_EQ(platform::application().applicationIconBadgeNumber(), 5);
    EXPECT_FALSE(r.alert());
  }
}

TEST(PushReception, ALocalNotificationInTheLaunchOptionsIsLoggedOnly) {
  AppHarness h;
  h.install();
  h.launch({{platform::ui::kLaunchOptionsLocalNotificationKey, Value(ValueMap{{"alertBody", Value("x")}})}});
  h.runUntilIdle();
  // The test sets no state itself; a start from a local notification is expected to be reported as
  // Active.
  EXPECT_TRUE(h.logged(">>>>>> didReceiveLocalNotification - applicationState = UIApplicationStateActive"));
  EXPECT_FALSE(h.app.screen()->alert());
}

// The client's side alone: one receive callback per call, never inside the call, always on the main queue.
TEST(PushClientReceive, EachReceivePushGetsExactlyOneCallbackLaterOnTheMainQueue) {
  // Stores copies of what each callback received, because the arguments are references that need
  // not outlive the call.
  struct Recorder : pushclient::PushClientDelegate {
    void didSaveToken(const pushclient::PushResult&) override {}
    void didReceivePush(const std::optional<pushclient::PushMessageResult>& result,
                        const std::optional<ValueMap>& payload, const std::string& tag) override {
      // The queue is asked inside the callback. Asked later from the test body, it would say
      // nothing about where the callback ran.
      calls.push_back({result, payload, tag, platform::mainQueue().isCurrent()});
    }
    struct Call {
      std::optional<pushclient::PushMessageResult> result;
      std::optional<ValueMap> payload;
      std::string tag;
      bool onMain;
    };
    std::vector<Call> calls;
  };
  struct Case {
    const char* what;
    std::optional<ValueMap> dictionary;
    // Plants the route for the look-up. It does nothing in the rows without a usable id, where no
    // look-up is expected.
    std::function<void(AppHarness&)> service;
    bool success;
    std::string code;
  } cases[] = {
      {"no dictionary", std::nullopt, [](AppHarness&) {}, false, "NO_MESSAGE_ID"},
      {"no usable id", payloadWith(Value("x")), [](AppHarness&) {}, false, "NO_MESSAGE_ID"},
      {"found", payloadWith(Value(8)),
       [](AppHarness& h) {
         h.app.httpRoutes().route("GET", kService + "/messages/8", Response{200, {}, messageAnswer(8, "t", "https://h/")});
       },
       true, "0000"},
      {"launch options", ValueMap{{platform::ui::kLaunchOptionsRemoteNotificationKey, Value(payloadWith(Value(8)))}},
       [](AppHarness& h) {
         h.app.httpRoutes().route("GET", kService + "/messages/8", Response{200, {}, messageAnswer(8, "t", "https://h/")});
       },
       true, "0000"},
      {"service error", payloadWith(Value(8)),
       [](AppHarness& h) { h.app.httpRoutes().route("GET", kService + "/messages/8", Response{500, {}, "oops"}); }, false,
       "HTTP 500"},
      {"network failure", payloadWith(Value(8)),
       [](AppHarness& h) {
         h.app.httpRoutes().fail("GET", kService + "/messages/8",
                                 platform::Error{platform::ErrorDomain::URLLoading, -1004, "could not connect"});
       },
       false, "NETWORK -1004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppHarness h;
    h.install();
    c.service(h);
    Recorder recorder;
    // The state file is a different one from the app's own Library/push-client.json in the same
    // container, so the two clients do not share state.
    pushclient::PushClient client({kService, h.app.options().containerDir + "/client.json"});
    client.setDelegate(&recorder);
    client.receivePush(c.dictionary, "didReceive");
    // Even without a dictionary, where the outcome is known at once, the callback must not run
    // before receivePush has returned.
    EXPECT_TRUE(recorder.calls.empty());
    h.runUntilIdle();
    ASSERT_EQ(recorder.calls.size(), 1u);
    const auto& call = recorder.calls[0];
    EXPECT_TRUE(call.onMain);
    EXPECT_EQ(call.tag, "didReceive");
    // A failure is a result with a code too: NO_MESSAGE_ID when there was nothing to ask for, HTTP
    // and the status when the service answered with an error, NETWORK and the error number when no
    // answer came. The message id is present only on success.
    ASSERT_TRUE(call.result);
    EXPECT_EQ(call.result->success, c.success);
    EXPECT_EQ(call.result->code, c.code);
    EXPECT_EQ(call.result->messageId, c.success ? std::optional<std::int64_t>(8) : std::nullopt);
    // The payload itself, taken out of launch options; a missing one stays missing.
    EXPECT_EQ(call.payload.has_value(), c.dictionary.has_value());
    if (call.payload && c.success) {
      // In launch options the id sits one level down, so finding "i" at the top shows that the
      // inner payload was handed on.
      EXPECT_EQ(call.payload->count("i"), 1u);
    }
  }
}

}  // namespace

namespace {

// A flood of pushes is at most 4 look-ups under way and 16 waiting; the rest
// is dropped, so the HTTP client's queue stays short whatever comes.
TEST(PushClientReceive, AFloodIsAtMostFourLookUpsAtATimeAndTheRestBeyondTheWaitingOnesIsDropped) {
  Running r;
  // Each answer takes 100 on the virtual clock, so look-ups stay under way until the test advances
  // it.
  for (int id = 1; id <= 40; ++id)
    r.h.app.httpRoutes().route("GET", kService + "/messages/" + std::to_string(id),
                               Response{200, {}, messageAnswer(id, "m", "https://127.0.0.1:8443/")},
                               platform::Duration(100));
  // All 40 are delivered before the queue is run to idle: 4 are looked up, 16 wait and 20 are
  // dropped.
  for (int id = 1; id <= 40; ++id) r.h.app.push().deliver(payloadWith(Value(id)), ApplicationState::Active);
  r.h.runUntilIdle();
  EXPECT_EQ(r.lookUps(), 4);
  // A step of 100 finishes at most 4 look-ups and frees as many places, so no more than 8 are sent
  // after round 1 and 12 after round 2. The 16 waiting ones need four rounds; the further rounds
  // show that no dropped push comes back.
  for (int round = 1; round <= 10; ++round) {
    r.h.app.advance(platform::Duration(100));
    r.h.runUntilIdle();
    EXPECT_LE(r.lookUps(), 4 * (round + 1));
  }
  EXPECT_EQ(r.lookUps(), 4 + 16);
}

}  // namespace
