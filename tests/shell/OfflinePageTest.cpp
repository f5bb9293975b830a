/*
 * Checks how the shell answers a page load that fails. Plain functions that choose the response,
 * the retry delay and the wording are tested first, then the running app. The Offline fixture
 * holds web loads so the start page stays pending; its tests report the failure to the main view
 * by hand and move the scheduler's clock to reach the retries. Results are read from the card, the
 * engine's list of requests and the "offline" trace. The last two tests build their own harness,
 * as one needs a start page that has loaded and the other a setting made before launch.
 */
#include <gtest/gtest.h>

#include "shell/LoadFailure.h"
#include "support/AppHarness.h"

namespace {

using platform::Duration;
using platform::Error;
using shell::FailureReason;
using shell::FailureResponse;
namespace url_error = platform::url_error;

const std::string kHome = "https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y";

TEST(LoadFailure, TheCardIsForNothingShownTheToastForAPageThatStays) {
  struct Case {
    const char* name;
    int code;
    // Handed over in this order. A shown page turns the card into a toast, but not while the card
    // is up: the attempt that failed is then the card's own, so the card stays the answer.
    bool pageShown, cardUp, network, enabled;
    FailureResponse response;
    FailureReason reason;
  };
  const Case cases[] = {
      {"start page, store down", url_error::CannotConnectToHost, false, false, true, true, FailureResponse::Card,
       FailureReason::StoreNotAnswering},
      {"start page, timed out", url_error::TimedOut, false, false, true, true, FailureResponse::Card,
       FailureReason::StoreNotAnswering},
      {"start page, untrusted", url_error::ServerCertificateUntrusted, false, false, true, true, FailureResponse::Card,
       FailureReason::CertificateUntrusted},
      {"start page, no network", url_error::NotConnectedToInternet, false, false, true, true, FailureResponse::Card,
       FailureReason::NoNetwork},
      {"no name without a network", url_error::CannotFindHost, false, false, false, true, FailureResponse::Card,
       FailureReason::NoNetwork},
      {"no name with a network", url_error::CannotFindHost, false, false, true, true, FailureResponse::Card,
       FailureReason::StoreNotAnswering},
      {"a card's attempt", url_error::CannotConnectToHost, true, true, true, true, FailureResponse::Card,
       FailureReason::StoreNotAnswering},
      {"a tap mid-session", url_error::CannotConnectToHost, true, false, true, true, FailureResponse::Toast,
       FailureReason::StoreNotAnswering},
      {"a tap to an untrusted page", url_error::ServerCertificateUntrusted, true, false, true, true,
       FailureResponse::Toast, FailureReason::CertificateUntrusted},
      {"replaced by another load", url_error::Cancelled, false, false, true, true, FailureResponse::Nothing,
       FailureReason::StoreNotAnswering},
      {"stopped by a decision", url_error::FrameLoadInterruptedByPolicyChange, false, false, true, true,
       FailureResponse::Nothing, FailureReason::StoreNotAnswering},
      {"setting off", url_error::CannotConnectToHost, false, false, true, false, FailureResponse::Nothing,
       FailureReason::StoreNotAnswering},
  };
  for (const auto& c : cases) {
    const auto out = shell::respondToLoadFailure({Error::url(c.code, "x"), c.pageShown, c.cardUp, c.network, c.enabled});
    EXPECT_EQ(out.response, c.response) << c.name;
    // With no response there is no reason to show, so the reason in the Nothing rows is a filler
    // and is not compared.
    if (c.response != FailureResponse::Nothing) {
      EXPECT_EQ(out.reason, c.reason) << c.name;
    }
  }
}

TEST(LoadFailure, RetriesWaitFiveSecondsDoublingToSixty) {
  // Five seconds, doubled for each failed attempt and held at 60: three failures give 40, a fourth
  // would give 80 and gets 60. The row with 40 failures covers a long outage, where unchecked
  // doubling would overflow an int.
  const std::pair<int, long> cases[] = {{0, 5}, {1, 10}, {2, 20}, {3, 40}, {4, 60}, {5, 60}, {40, 60}};
  for (const auto& [failed, seconds] : cases) EXPECT_EQ(shell::retryDelay(failed), Duration(seconds * 1000)) << failed;
}

TEST(LoadFailure, EachReasonHasItsOwnWords) {
  const FailureReason all[] = {FailureReason::NoNetwork, FailureReason::StoreNotAnswering,
                               FailureReason::CertificateUntrusted};
  for (auto a : all)
    for (auto b : all) {
      if (a == b) continue;
      EXPECT_NE(shell::cardText(a).title, shell::cardText(b).title);
      EXPECT_NE(shell::toastText(a), shell::toastText(b));
    }
  EXPECT_NE(shell::cardText(FailureReason::CertificateUntrusted).message.find("인증서"), std::string::npos);
}

struct Offline : ::testing::Test {
  AppHarness h;
  void SetUp() override {
    // Has to come before the launch, which starts the first load; once held, that load waits for
    // release().
    h.app.holdNewWebLoads(true);
    h.launch();
    ASSERT_TRUE(h.delegate().mainView);
  }
  ::mainView& main() { return h.main(); }
  // As the engine reports a start page that cannot be reached.
  void startPageFails(int code) {
    // Goes straight to the view's delegate method, not through the engine, so a test can repeat
    // the failure at will. Work it queues is finished before the card or the trace is read.
    main().didFailProvisionalNavigation(*main().webview, platform::web::Navigation{1}, Error::url(code, "failed"));
    h.runUntilIdle();
  }
  std::vector<nlohmann::json> offline() const { return h.app.traceEvents("offline"); }
  size_t loads() { return h.engine().requests().size(); }
};

TEST_F(Offline, AStartPageThatFailsShowsTheCardWhichTriesAgainAndGoesAtTheCommit) {
  startPageFails(url_error::CannotConnectToHost);
  const auto& card = main().offlinePage();
  ASSERT_TRUE(card.isUp());
  EXPECT_EQ(card.title()->text(), shell::cardText(FailureReason::StoreNotAnswering).title);
  EXPECT_EQ(card.retryButton()->title().text, "다시 시도");
  EXPECT_EQ(card.card()->superview(), main().view());
  ASSERT_EQ(offline().size(), 1u);
  EXPECT_EQ(offline()[0]["phase"], "shown");
  EXPECT_EQ(offline()[0]["reason"], "storeNotAnswering");
  EXPECT_EQ(offline()[0]["url"], kHome);

  const size_t before = loads();
  // The first delay is 5 s. Stopping at 4.9 s and then at 5.1 s pins it from both sides.
  h.app.scheduler().advance(Duration(4900));
  EXPECT_EQ(loads(), before);
  h.app.scheduler().advance(Duration(200));
  ASSERT_EQ(loads(), before + 1);
  // The attempt is the start page again, as the shell's own request.
  const auto& again = h.engine().requests().back();
  EXPECT_EQ(again.url.absoluteString(), kHome);
  EXPECT_EQ(again.headers.size(), 3u);
  EXPECT_EQ(offline().back()["phase"], "retry");
  EXPECT_EQ(offline().back()["cause"], "timer");
  EXPECT_TRUE(card.isUp());  // until something commits

  h.engine().release();
  h.runUntilIdle();
  EXPECT_FALSE(card.isUp());
  EXPECT_EQ(offline().back()["phase"], "gone");
  EXPECT_TRUE(h.logged("didFailProvisionalNavigation error:" + Error::url(url_error::CannotConnectToHost, "failed").describe()));
}

TEST_F(Offline, FailedAttemptsBackOffAndANetworkThatComesBackTriesAtOnce) {
  h.app.network().setAvailable(false);
  startPageFails(url_error::NotConnectedToInternet);
  EXPECT_EQ(main().offlinePage().title()->text(), shell::cardText(FailureReason::NoNetwork).title);
  // Each failure is reported 100 ms after an attempt was due, and the next delay starts from
  // there. The clock goes to 100 ms short of it, then 100 ms past it, so each round must see
  // exactly one new load.
  for (long wait : {5, 10, 20}) {
    const size_t before = loads();
    h.app.scheduler().advance(Duration(wait * 1000 - 100));
    EXPECT_EQ(loads(), before) << wait;
    h.app.scheduler().advance(Duration(200));
    EXPECT_EQ(loads(), before + 1) << wait;
    startPageFails(url_error::NotConnectedToInternet);
  }
  // Four failures are in by now, the first and one for each round. The first one waits as zero
  // failed attempts, so this is retryDelay(3), in seconds.
  EXPECT_EQ(offline().back()["retryIn"], 40);
  const size_t before = loads();
  // The clock is not moved here, so the load cannot come from the 40 s timer.
  h.app.network().setAvailable(true);
  h.runUntilIdle();
  EXPECT_EQ(loads(), before + 1);
  EXPECT_EQ(offline().back()["cause"], "network");
}

TEST_F(Offline, TheButtonTriesAtOnceAndAnUntrustedStoreIsNamed) {
  startPageFails(url_error::ServerCertificateUntrusted);
  const auto& card = main().offlinePage();
  EXPECT_EQ(card.title()->text(), shell::cardText(FailureReason::CertificateUntrusted).title);
  EXPECT_EQ(offline().back()["reason"], "certificateUntrusted");
  const size_t before = loads();
  card.retryButton()->sendTouchUpInside();
  h.runUntilIdle();
  EXPECT_EQ(loads(), before + 1);
  EXPECT_EQ(offline().back()["cause"], "button");
  // Its timer went with the attempt: no second load 5 s later.
  h.app.scheduler().advance(Duration(6000));
  EXPECT_EQ(loads(), before + 1);
  // F5 with nothing to reload is an attempt too.
  main().reloadWithNothingShown(*main().webview);
  h.runUntilIdle();
  EXPECT_EQ(loads(), before + 2);
  EXPECT_EQ(offline().back()["cause"], "key");
}

TEST(OfflinePage, ATapThatFailsMidSessionIsAToastAndThePageStays) {
  AppHarness h;
  h.launch();
  // The start page has to be up first: with a page shown and no card, a failure gets a toast.
  h.runUntilIdle();
  h.engine().failNextLoad(Error::url(url_error::CannotConnectToHost, "down"), false);
  h.engine().navigate("https://127.0.0.1:8443/estore/kr/ko/product/1");
  h.runUntilIdle();
  EXPECT_FALSE(h.main().offlinePage().isUp());
  EXPECT_TRUE(h.app.traceEvents("offline").empty());
  const auto toasts = h.app.screen()->toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].text, shell::toastText(FailureReason::StoreNotAnswering));
  EXPECT_EQ(h.main().webview->url()->absoluteString(), kHome);
}

TEST(OfflinePage, OffLeavesAFailedStartPageBlank) {
  AppHarness h;
  SiteSettings off;
  off.offlinePage = false;
  // Set before the launch, which the Offline fixture would already have done in its SetUp.
  setSiteSettings(off);
  h.app.holdNewWebLoads(true);
  h.launch();
  auto& main = h.main();
  main.didFailProvisionalNavigation(*main.webview, platform::web::Navigation{1},
                                    Error::url(url_error::CannotConnectToHost, "down"));
  // Longer than the longest delay of 60 s, so a retry timer still running would have left its line
  // in the trace.
  h.app.scheduler().advance(Duration(70000));
  EXPECT_FALSE(main.offlinePage().isUp());
  EXPECT_TRUE(h.app.traceEvents("offline").empty());
  EXPECT_TRUE(h.app.screen()->toasts().empty());
}

}  // namespace
