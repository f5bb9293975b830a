// The main screen is made while the splash is up, so that its start page
// loads while the store's start checks are in flight; what the user sees
// keeps its order: the main screen only after the version check, nothing
// of the page before it, and under a forced update never.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/HeldShellHost.h"
#include "app/IntroViewController.h"
#include "support/AppHarness.h"
#include "support/RecordingShellHost.h"

namespace {

const std::string kSplashInfo = "https://127.0.0.1:8443/estore/kr/ko/getSplashVersion";
const std::string kVersion = "https://127.0.0.1:8443/estore/kr/ko/getAppVersion?ncode=01&pcode=02";
const std::string kHome = "https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y";
const std::string kEvent = "https://127.0.0.1:8443/estore/kr/ko/event";
constexpr platform::Duration kStoreDelay{500};

platform::http::Response answer(std::string body) {
  platform::http::Response r;
  r.status = 200;
  r.body = std::move(body);
  return r;
}

// Both start checks answer after kStoreDelay; the version record forces an update or not.
void slowStore(AppHarness& h, bool forced) {
  h.app.httpRoutes().route("POST", kSplashInfo, answer(R"({"code":500})"), kStoreDelay);
  h.app.httpRoutes().route(
      "GET", kVersion,
      answer(std::string(R"({"code":200,"version":")") + (forced ? "9.0.0" : "1.0.0") +
             R"(","updateStartDate":"2020-01-01","storeUrl":"https://apps.example/a"})"),
      kStoreDelay);
}

std::vector<std::string> loaded(AppHarness& h) {
  std::vector<std::string> out;
  for (const auto& e : h.app.traceEvents("request")) out.push_back(e["url"]);
  return out;
}

bool evaluatedPushConsent(AppHarness& h) {
  const auto scripts = h.app.traceEvents("script");
  return std::any_of(scripts.begin(), scripts.end(), [](const nlohmann::json& e) {
    return e["script"].get<std::string>().find("pushConfirmPopupCall") != std::string::npos;
  });
}

double firstTime(AppHarness& h, const std::string& event, const nlohmann::json& fields) {
  for (const auto& e : h.app.traceEvents(event)) {
    bool match = true;
    for (const auto& [key, value] : fields.items()) match = match && e.value(key, nlohmann::json()) == value;
    if (match) return e["t"].get<double>();
  }
  return -1;
}

TEST(MainScreenAhead, TheStartPageIsRequestedWhileTheChecksAreInFlightWithTheShellsHeadersAndCookies) {
  AppHarness h;
  slowStore(h, false);
  h.launch();
  // The checks have not answered: the splash is the screen, and the start page has gone out.
  ASSERT_EQ(h.app.httpRoutes().requests().size(), 2u);
  ASSERT_TRUE(h.delegate().mainView);
  EXPECT_EQ(h.delegate().window->rootViewController(), h.delegate().introViewController);
  ASSERT_EQ(h.engine().requests().size(), 1u);
  const auto& request = h.engine().requests()[0];
  EXPECT_EQ(request.url.absoluteString(), kHome);
  EXPECT_EQ(request.headers.size(), 3u);
  EXPECT_EQ(request.headers, mainView::shellRequest(request.url).headers);
  // Its cookies were in the web view's store before the request left.
  const auto& order = h.app.traceEvents();
  const auto at = [&](const char* event) {
    return std::find_if(order.begin(), order.end(), [&](const nlohmann::json& e) { return e["event"] == event; });
  };
  ASSERT_NE(at("cookies"), order.end());
  EXPECT_LT(at("cookies"), at("request")) << "installed, then requested";
  EXPECT_LT(firstTime(h, "request", {{"url", kHome}}), kStoreDelay.count()) << "before the checks answered";
}

// Before the version check nothing of the main screen is on screen and nothing
// it asks of the application happens; after it, the screen shows with its
// splash artwork at once, or, under a forced update, goes with its load.
TEST(MainScreenAhead, NothingOfThePageShowsOrActsBeforeTheVersionCheckAndAForcedUpdateDropsIt) {
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "forced update" : "current version");
    AppHarness h;
    slowStore(h, forced);
    h.launch({{platform::ui::kLaunchOptionsURLKey, platform::Value("merovaostan://127.0.0.1:8443/estore/kr/ko/event")}});
    h.app.advance(kStoreDelay - platform::Duration(1));
    h.runUntilIdle();

    // The start page has loaded behind the splash, and that is all.
    auto& d = h.delegate();
    ASSERT_TRUE(d.mainView);
    EXPECT_TRUE(d.mainView->webview->url().has_value()) << "committed";
    EXPECT_EQ(d.window->rootViewController(), d.introViewController);
    EXPECT_EQ(d.mainView->window(), nullptr) << "in no window";
    EXPECT_TRUE(h.app.traceEvents("splash").empty());
    EXPECT_FALSE(d.mainView->splitImageView);
    EXPECT_EQ(loaded(h), std::vector<std::string>{kHome}) << "the held address waits for the screen";
    EXPECT_FALSE(h.defaults().object("IS_PUSH_INITED"));
    EXPECT_FALSE(evaluatedPushConsent(h));

    h.app.advance(platform::Duration(1));
    h.runUntilIdle();
    h.app.advance(platform::Duration(1000));
    h.runUntilIdle();
    if (forced) {
      ASSERT_TRUE(VersionManager::sharedInstance().forceUpdateOverlay);
      EXPECT_EQ(d.window->rootViewController(), d.introViewController);
      EXPECT_FALSE(d.mainView);
      EXPECT_FALSE(d.m_tabBarController);
      for (const auto* engine : h.app.webEngines()) EXPECT_EQ(engine, nullptr) << "its load stopped with it";
      EXPECT_TRUE(h.app.traceEvents("splash").empty());
      EXPECT_EQ(loaded(h), std::vector<std::string>{kHome});
      EXPECT_FALSE(h.defaults().object("IS_PUSH_INITED"));
      EXPECT_FALSE(evaluatedPushConsent(h));
      continue;
    }
    ASSERT_TRUE(d.m_tabBarController);
    EXPECT_EQ(d.window->rootViewController(), d.m_tabBarController);
    // The artwork covers the page from the moment the screen is the root.
    const double shown = firstTime(h, "screen", {{"root", "TabBarController"}});
    EXPECT_GE(shown, kStoreDelay.count());
    EXPECT_EQ(firstTime(h, "splash", {{"phase", "shown"}}), shown);
    ASSERT_TRUE(d.mainView->splitImageView);
    EXPECT_EQ(d.mainView->view()->subviews().back(), d.mainView->splitImageView);
    // What the page asked meanwhile happens now: the held address, the consent popup.
    EXPECT_EQ(loaded(h), (std::vector<std::string>{kHome, kEvent}));
    EXPECT_GE(firstTime(h, "request", {{"url", kEvent}}), shown);
    EXPECT_TRUE(h.defaults().object("IS_PUSH_INITED"));
    EXPECT_TRUE(evaluatedPushConsent(h));
    // The artwork's three seconds count from the screen's appearance.
    EXPECT_EQ(firstTime(h, "splash", {{"phase", "fading"}}), -1);
    h.app.advance(platform::Duration(3500));
    h.runUntilIdle();
    EXPECT_EQ(firstTime(h, "splash", {{"phase", "fading"}}), shown + 3000);
  }
}

// The page's own dialogs while it loads behind the splash wait for the main
// screen, as the page waits for their answer: never lost, never over the splash.
TEST(MainScreenAhead, ThePagesDialogsBeforeTheVersionCheckShowOnceTheScreenIs) {
  AppHarness h;
  slowStore(h, false);
  h.launch();
  h.app.advance(kStoreDelay - platform::Duration(1));
  h.runUntilIdle();
  ASSERT_TRUE(h.delegate().mainView);
  ASSERT_EQ(h.delegate().mainView->window(), nullptr);
  std::optional<bool> confirmed;
  h.engine().alert("영업시간 안내");
  h.engine().confirm("쿠폰을 받으시겠습니까?", [&](bool yes) { confirmed = yes; });
  h.runUntilIdle();
  EXPECT_FALSE(h.app.screen()->alert()) << "nothing over the splash";
  EXPECT_EQ(h.engine().openDialogs(), 2u) << "the page still waits for both";

  h.app.advance(platform::Duration(1));
  h.runUntilIdle();
  ASSERT_EQ(h.delegate().window->rootViewController(), h.delegate().m_tabBarController);
  auto alert = h.app.screen()->alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), "영업시간 안내");
  ASSERT_TRUE(h.app.screen()->tapAction("확인"));
  h.app.advance(platform::Duration(1000));  // its dismissal, then the next one's arrival
  h.runUntilIdle();
  alert = h.app.screen()->alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), "쿠폰을 받으시겠습니까?");
  ASSERT_TRUE(h.app.screen()->tapAction("확인"));
  h.app.advance(platform::Duration(1000));
  h.runUntilIdle();
  EXPECT_EQ(confirmed, std::optional<bool>(true));
  EXPECT_EQ(h.engine().openDialogs(), 0u);
}

TEST(HeldShellHost, PassesNothingOnUntilReleasedThenAllInOrderThenStraightThrough) {
  RecordingShellHost inner;
  bool permissionRan = false;
  {
    HeldShellHost held(inner);
    held.startPageSettled();
    held.setEcLogin(platform::ValueMap{{"userId", platform::Value("u")}});
    held.afterPermissionAnswered([&] { permissionRan = true; });
    held.procRegisterPush();
    EXPECT_TRUE(inner.calls.empty());
    EXPECT_FALSE(permissionRan);
    held.release();
    EXPECT_EQ(inner.calls,
              (std::vector<std::string>{"startPageSettled", "setEcLogin", "afterPermissionAnswered", "procRegisterPush"}));
    ASSERT_EQ(inner.handOvers.size(), 1u);
    EXPECT_EQ(inner.handOvers[0], (platform::ValueMap{{"userId", platform::Value("u")}}));
    EXPECT_TRUE(permissionRan);
    held.onSettingPush();
    held.release();  // a second release replays nothing
    EXPECT_EQ(inner.calls.size(), 5u);
    EXPECT_EQ(inner.calls.back(), "onSettingPush");
  }
  // Dropped before release: nothing it held reaches the application.
  RecordingShellHost untouched;
  {
    HeldShellHost held(untouched);
    held.showPushSetting();
    held.offSettingPush();
  }
  EXPECT_TRUE(untouched.calls.empty());
}

}  // namespace
