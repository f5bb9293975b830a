// When the store cannot be reached, and the desktop's back, forward and
// reload: the real app, WebKitGTK and the demo store under Xvfb.
#include <gtest/gtest.h>

#include <csignal>

#include "AppProcess.h"
#include "DesktopInput.h"
#include "StoreEndToEnd.h"
#include "StoreProcess.h"
#include "shell/LoadFailure.h"

namespace {

using merova::store::test::StoreProcess;
using nlohmann::json;

class OfflineEndToEnd : public StoreEndToEnd {
 protected:
  // No notification prompt over the page.
  std::vector<std::string> args(const std::string& container) const {
    auto a = appArgs(container);
    a.insert(a.end(), {"--push-permission", "allow"});
    return a;
  }
  std::string home() const { return base() + "/estore/kr/ko?uiel=Mobile&isAppConnect=Y"; }
};

TEST_F(OfflineEndToEnd, AStoreDownAtTheStartShowsTheCardAndThePageLoadsOnceItIsUp) {
  const std::uint16_t port = store->port();
  const auto appArguments = args("a");
  const std::string storeDir = dir.path() + "/store";
  store.reset();  // down before the app starts

  AppProcess app(appArguments, dir.path() + "/a.trace.jsonl");
  const json shown = app.waitFor("offline", {{"phase", "shown"}});
  ASSERT_FALSE(shown.is_null()) << app.finish(SIGTERM).stderrText;
  EXPECT_EQ(shown["reason"], "storeNotAnswering");
  EXPECT_EQ(shown["url"], "https://127.0.0.1:" + std::to_string(port) + "/estore/kr/ko?uiel=Mobile&isAppConnect=Y");

  // F5 with nothing to reload is the card's attempt, once the card's screen is on screen
  // (the start page's load, and so the card, may come behind the splash).
  ASSERT_FALSE(app.waitFor("screen", {{"root", "TabBarController"}}).is_null()) << app.finish(SIGTERM).stderrText;
  const size_t beforeKey = app.mark();
  ASSERT_TRUE(pressKeyInWindowOf(app.pid(), "F5"));
  const json keyAttempt = app.waitForAfter(beforeKey, "offline", {{"phase", "retry"}, {"cause", "key"}});
  ASSERT_FALSE(keyAttempt.is_null()) << app.finish(SIGTERM).stderrText;
  // The store comes back only once that attempt has failed: sooner, it could find the store itself.
  const json again = app.waitForAfter(app.markAfter(keyAttempt), "offline", {{"phase", "shown"}});
  ASSERT_FALSE(again.is_null()) << app.finish(SIGTERM).stderrText;
  const size_t beforeTimer = app.mark();

  merova::store::test::StartOptions up;
  up.port = port;
  store = std::make_unique<StoreProcess>(storeDir, up);
  ASSERT_TRUE(store->running()) << store->startupError();
  // Nobody touches the app: its own attempt, when the card said it would come, finds the store.
  const int retryIn = static_cast<int>(again["retryIn"].get<double>());
  const json retried = app.waitForAfter(beforeTimer, "offline", {{"phase", "retry"}, {"cause", "timer"}}, retryIn + 30);
  const json gone = app.waitForAfter(beforeTimer, "offline", {{"phase", "gone"}});
  const json loaded = app.waitFor("load", {{"phase", "finished"}, {"url", home()}});
  AppRun r = app.finish(SIGTERM);
  ASSERT_FALSE(retried.is_null() || gone.is_null() || loaded.is_null()) << r.stderrText;
  // The navigation log lines stay as they were.
  EXPECT_FALSE(r.first("log", {{"line", "0. didStartProvisionalNavigation url:" + home()}}).is_null());
}

TEST_F(OfflineEndToEnd, AnUntrustedStoreIsNamedOnTheCard) {
  auto appArguments = args("b");
  // Without the pinned certificate the store's own is not trusted.
  appArguments.erase(appArguments.begin() + 2, appArguments.begin() + 4);
  AppProcess app(appArguments, dir.path() + "/b.trace.jsonl");
  const json shown = app.waitFor("offline", {{"phase", "shown"}});
  AppRun r = app.finish(SIGTERM);
  ASSERT_FALSE(shown.is_null()) << r.stderrText;
  EXPECT_EQ(shown["reason"], "certificateUntrusted");
}

TEST_F(OfflineEndToEnd, BackForwardAndReloadAreNavigationsAndAFailedTapIsAToast) {
  {
    // A first start, so that the permission popup is out of the way.
    AppProcess first(args("c"), dir.path() + "/c0.trace.jsonl");
    const bool shown = !first.waitFor("popup", {{"phase", "shown"}}).is_null();
    AppRun r = first.finish(SIGTERM);
    ASSERT_TRUE(shown) << r.stderrText;
  }
  AppProcess app(args("c"), dir.path() + "/c.trace.jsonl");
  const bool ok = !app.waitFor("load", {{"phase", "finished"}, {"url", home()}}).is_null() &&
                  !app.waitFor("splash", {{"phase", "removed"}}).is_null();
  ASSERT_TRUE(ok) << app.finish(SIGTERM).stderrText;
  const std::string product = base() + "/estore/kr/ko/product/10001";
  // Each step waits for the events its own input caused, after a mark taken before it: the earlier
  // loads of the same pages must not stand in for them, or the next input lands while a navigation
  // is under way (Alt+Right during the back's load found nothing ahead, the mouse's back during the
  // forward's load was lost, F5 replaced a back).
  // A tap on the first product of the grid.
  size_t at = app.mark();
  ASSERT_TRUE(clickInWindowOf(app.pid(), 90, 380));
  ASSERT_FALSE(app.waitForAfter(at, "load", {{"phase", "finished"}, {"url", product}}).is_null())
      << app.finish(SIGTERM).stderrText;

  at = app.mark();
  ASSERT_TRUE(pressKeyInWindowOf(app.pid(), "alt+Left"));
  const json back = app.waitForAfter(at, "navigation", {{"type", "backForward"}, {"url", home()}});
  ASSERT_FALSE(app.waitForAfter(at, "load", {{"phase", "finished"}, {"url", home()}}).is_null());
  at = app.mark();
  ASSERT_TRUE(pressKeyInWindowOf(app.pid(), "alt+Right"));
  const json forward = app.waitForAfter(at, "navigation", {{"type", "backForward"}, {"url", product}});
  ASSERT_FALSE(app.waitForAfter(at, "load", {{"phase", "finished"}, {"url", product}}).is_null());
  at = app.mark();
  ASSERT_TRUE(clickInWindowOf(app.pid(), 187, 300, 8));
  const json mouse = app.waitForAfter(at, "decision", {{"url", home()}, {"policy", "allow"}});
  ASSERT_FALSE(app.waitForAfter(at, "load", {{"phase", "finished"}, {"url", home()}}).is_null());
  at = app.mark();
  ASSERT_TRUE(pressKeyInWindowOf(app.pid(), "F5"));
  const json reload = app.waitForAfter(at, "navigation", {{"type", "reload"}});
  ASSERT_FALSE(app.waitForAfter(at, "load", {{"phase", "finished"}, {"url", home()}}).is_null());

  store.reset();  // the store goes mid-session
  ASSERT_TRUE(clickInWindowOf(app.pid(), 90, 380));
  const json toast = app.waitFor("toast", {{"phase", "shown"}});
  AppRun r = app.finish(SIGTERM);
  EXPECT_FALSE(back.is_null()) << r.stderrText;
  EXPECT_FALSE(forward.is_null());
  EXPECT_FALSE(mouse.is_null());
  EXPECT_FALSE(reload.is_null());
  ASSERT_FALSE(toast.is_null());
  EXPECT_EQ(toast["text"], shell::toastText(shell::FailureReason::StoreNotAnswering));
  EXPECT_TRUE(r.events("offline").empty()) << "a page was shown: no card";
  size_t backForward = 0;
  for (const auto& n : r.events("navigation")) backForward += n["type"] == "backForward";
  EXPECT_EQ(backForward, 3u) << "Alt+Left, Alt+Right and the mouse's back button, each once";
  EXPECT_FALSE(r.first("indicator", {{"on", true}}).is_null());
  EXPECT_FALSE(r.first("indicator", {{"on", false}}).is_null());
}

}  // namespace
