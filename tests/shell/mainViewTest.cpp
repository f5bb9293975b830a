/*
 * Drives the app's main screen in a test harness and checks what it requests from the web engine,
 * draws, logs and traces. A test builds its own AppHarness and calls launch() before touching the
 * controller; launching already sends the start page, so that request is entry 0 and later counts
 * include it. Navigation then enters either through the engine, as from a page, or through a
 * direct call on the controller. runUntilIdle() lets queued work finish, while app.advance() moves
 * the clock by exact milliseconds for the splash timing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/IntroViewController.h"
#include "platform/Files.h"
#include "platform/ui/Application.h"
#include "support/AppHarness.h"

namespace {

using platform::Duration;
using platform::web::NavigationType;

// Headers are a list of pairs, so a name set twice shows up here as 2, where a plain lookup would
// hide it. The comparison is case-sensitive.
int headerCount(const platform::web::URLRequest& r, const std::string& name) {
  return static_cast<int>(std::count_if(r.headers.begin(), r.headers.end(), [&](auto& h) { return h.first == name; }));
}

// Gives the first match, or an empty string when the name is absent. An absent header and an empty
// one look alike here; headerCount tells them apart.
std::string header(const platform::web::URLRequest& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "";
}

TEST(mainView, StartPageIsOneShellRequestWithTheThreeHeadersOnce) {
  AppHarness h;
  h.launch();
  ASSERT_EQ(h.engine().requests().size(), 1u);
  const auto& r = h.engine().requests()[0];
  EXPECT_EQ(r.url.absoluteString(), "https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y");
  EXPECT_EQ(r.timeoutSeconds, 60);
  EXPECT_EQ(r.cachePolicy, platform::web::CachePolicy::UseProtocolCachePolicy);
  // A total of three, with each of the three names found once below, leaves no room for a fourth
  // header.
  EXPECT_EQ(r.headers.size(), 3u);
  for (const char* name : {"isAppConnect", "lastAppVersion", "osName"}) EXPECT_EQ(headerCount(r, name), 1) << name;
  EXPECT_EQ(header(r, "isAppConnect"), "Y");
  EXPECT_EQ(header(r, "lastAppVersion"), platform::mainBundle().buildVersion());
  // The line above would also pass if the bundle and the header were both empty, so the value
  // itself is pinned too.
  EXPECT_EQ(header(r, "lastAppVersion"), "100");
  EXPECT_EQ(header(r, "osName"), "ios");
  EXPECT_TRUE(h.logged("self.tabUrl :https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y"));
  EXPECT_EQ(h.stored("DF_IS_LOGOUT"), "N");
}

TEST(mainView, PageNavigationsCarryNoShellHeaders) {
  AppHarness h;
  h.launch();
  h.engine().navigate("https://127.0.0.1:8443/estore/kr/ko/product/1");
  h.runUntilIdle();
  // One request from launch and one from the page; index 1 is the page's own.
  ASSERT_EQ(h.engine().requests().size(), 2u);
  EXPECT_TRUE(h.engine().requests()[1].headers.empty());
  EXPECT_EQ(h.main().webview->url()->path(), "/estore/kr/ko/product/1");
}

TEST(mainView, ShellLoadsGoThroughReTurnWebPageAndItsAliases) {
  AppHarness h;
  h.launch();
  auto& m = h.main();
  m.reTurnWebPage("https://127.0.0.1:8443/a");
  m.schemeReturnWebPage("https://127.0.0.1:8443/b");
  m.loadWebViewWithKeyValue("https://127.0.0.1:8443/c");
  m.reTurnWebPage("not a url");
  m.reTurnWebPage("");
  h.runUntilIdle();
  const auto& reqs = h.engine().requests();
  // Five calls, but the unparsable text and the empty string never become requests: three loads
  // plus the start page make four.
  ASSERT_EQ(reqs.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    // Paths follow the order of the calls: i = 1 gives "/a", i = 2 gives "/b", i = 3 gives "/c".
    EXPECT_EQ(reqs[i].url.path(), std::string("/") + char('a' + i - 1));
    EXPECT_EQ(headerCount(reqs[i], "isAppConnect"), 1);
  }
}

TEST(mainView, SplashOverlayCoversThePageThenFadesAfterThreeSeconds) {
  AppHarness h;
  h.launch();
  auto& m = h.main();
  // A handle of the test's own, so the view can still be asked for its superview after the
  // controller has cleared its member.
  auto overlay = m.splitImageView;
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->frame(), platform::Rect(0, 0, 375, 667));
  EXPECT_TRUE(overlay->image());
  EXPECT_EQ(m.view()->subviews().back(), overlay);  // above the web view
  // The transition is attached to the layer of the screen's root view, not to the overlay's.
  auto fade = m.view()->layer().animationForKey("fadein");
  ASSERT_TRUE(fade);
  EXPECT_EQ(*fade, (platform::ui::Transition{1.2, platform::ui::TransitionType::Push,
                                             platform::ui::TransitionSubtype::Fade,
                                             platform::ui::TimingFunction::EaseInEaseOut}));

  // The steps pin both edges to the millisecond: nothing changes at 2999, the fade starts at 3000,
  // the overlay is still there at 3999 and is gone at 4000.
  h.app.advance(Duration(2999));
  EXPECT_EQ(overlay->alpha(), 1.0);
  h.app.advance(Duration(1));
  EXPECT_EQ(overlay->alpha(), 0.0);  // fading over the next second
  // Alpha reports its end value as soon as the fade begins, so it cannot tell whether the fade is
  // over; the superview and the member can.
  EXPECT_TRUE(overlay->superview());
  h.app.advance(Duration(999));
  EXPECT_TRUE(m.splitImageView);
  h.app.advance(Duration(1));
  EXPECT_FALSE(m.splitImageView);
  EXPECT_FALSE(overlay->superview());
  std::vector<std::string> phases;
  for (const auto& e : h.app.traceEvents("splash")) phases.push_back(e["phase"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"shown", "fading", "removed"}));
}

TEST(mainView, OverlayRemovedBeforeTheTimerLeavesOnlyThePermissionCheck) {
  AppHarness h;
  h.launch();
  auto& m = h.main();
  // The view leaves the hierarchy and the member is cleared, so the timer finds no overlay when it
  // fires.
  m.splitImageView->removeFromSuperview();
  m.splitImageView = nullptr;
  // Past both the 3000 ms timer and the 1000 ms fade, so a late "fading" or "removed" would have
  // been traced by now.
  h.app.advance(Duration(5000));
  EXPECT_FALSE(m.splitImageView);
  EXPECT_EQ(h.app.traceEvents("splash").size(), 1u);  // only "shown"
}

TEST(mainView, InterruptedFadeKeepsTheOverlay) {
  AppHarness h;
  h.launch();
  auto& m = h.main();
  // Halfway through the fade, which runs from 3000 to 4000 ms. The next step ends at 4500, beyond
  // its planned end, so the overlay survives only if removal depends on the fade completing
  // undisturbed.
  h.app.advance(Duration(3500));
  m.splitImageView->setAlpha(1);  // someone shows it again mid-fade
  h.app.advance(Duration(1000));
  EXPECT_TRUE(m.splitImageView);
}

TEST(mainView, SplashImageIsTheStoredOneElseTheResourceForTheHeight) {
  AppHarness h;
  h.launch();
  auto& m = h.main();
  // Four bytes a pixel, 24 in all. The width of 3 is the mark by which the stored picture is
  // recognised below.
  platform::Image mine(3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 0x80));
  ASSERT_TRUE(platform::files::writeAtomically(storedSplashPath(), mine.pngData().value()).ok());
  EXPECT_EQ(m.loadingSplashImage()->width(), 3);
  ::remove(storedSplashPath().c_str());
  // With the file deleted, the same call has to look at the disk again and fall back to the
  // bundled picture.
  auto fallback = m.loadingSplashImage();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->rgba(), platform::mainBundle().imageNamed("splash_sub_1334")->rgba());
}

// The overlay's artwork is decoded on the background queue while the store
// answers; the main screen takes that decode only if the file is still the
// one it read.
TEST(mainView, TheOverlayTakesThePreloadOnceAndOnlyOfTheFileAsItStands) {
  AppHarness h;
  h.launch();
  auto& m = h.main();
  // Every byte of the picture has the same value, so reading one byte back tells which file was
  // decoded.
  auto png = [](std::uint8_t level) {
    return platform::Image(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, level)).pngData().value();
  };
  const std::string a = png(0x40), b = png(0x41);
  // The in-place overwrite below relies on equal lengths: no tail of the old file may remain, and
  // the size must not betray the change.
  ASSERT_EQ(a.size(), b.size());
  const std::string path = storedSplashPath();
  // Each call to this asks for the artwork anew and may use up the preload, so the number and
  // order of calls matter. -1 means no image came back.
  auto level = [&m] {
    auto image = m.loadingSplashImage();
    return image ? int(image->rgba()[0]) : -1;
  };

  // Rewritten in place with its stamp kept: the preload is what is shown, once.
  ASSERT_TRUE(platform::files::writeAtomically(path, a).ok());
  preloadSplashArtwork();
  // Lets the background decode of the first picture finish before the file is touched.
  h.runUntilIdle();
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Opened without truncating or replacing, so the path keeps the same inode; an atomic write
  // would put a new file there.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  ::close(fd);
  // Access time first, then modification time, the order utimensat expects. The inode's change
  // time cannot be restored this way, so the freshness test must not rest on it.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // The disk already holds 0x41, so 0x40 can only come from the preload. The second call finds it
  // used up and reads the file.
  EXPECT_EQ(level(), 0x40);
  EXPECT_EQ(level(), 0x41);

  // Replaced after the preload (as a new download is): the new file.
  ASSERT_TRUE(platform::files::writeAtomically(path, a).ok());
  preloadSplashArtwork();
  h.runUntilIdle();
  ASSERT_TRUE(platform::files::writeAtomically(path, b).ok());
  // The waiting preload holds 0x40 from the replaced file; seeing 0x41 shows it was turned down as
  // stale.
  EXPECT_EQ(level(), 0x41);

  // Not decoded yet: no waiting for it, the file is read here.
  preloadSplashArtwork();
  // Nothing has run since the preload was queued, so this call must decode the file itself.
  EXPECT_EQ(level(), 0x41);
  h.runUntilIdle();
}

// The safe area's top and height, but the whole width from the left edge,
// whatever the side insets.
TEST(mainView, WebViewTakesTheSafeAreasHeightAndTheScreensWidth) {
  platform::PlatformOptions o;
  o.profile.screen = {375, 812};
  o.profile.safeArea = {44, 10, 34, 20};
  AppHarness h(o);
  h.launch();
  // The height is 812 - 44 - 34 = 734. Honouring the side insets of 10 and 20 would have cut the
  // width to 345.
  EXPECT_EQ(h.main().webview->frame(), platform::Rect(0, 44, 375, 734));
}

TEST(mainView, NavigationEventsAreLoggedAndDriveTheActivityIndicator) {
  AppHarness h;
  h.launch();
  const std::string home = "https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y";
  for (const std::string& line : {"0. didStartProvisionalNavigation url:" + home, "1. didCommitNavigation url:" + home,
                                  "2. didFinishNavigation url:" + home})
    EXPECT_TRUE(h.logged(line)) << line;
  EXPECT_FALSE(platform::application().isNetworkActivityIndicatorVisible());

  // The last argument chooses the moment of failure: true fails the load after it has committed,
  // false before.
  h.engine().failNextLoad(platform::Error::url(platform::url_error::NetworkConnectionLost, "reset"), true);
  h.engine().navigate("https://127.0.0.1:8443/broken");
  h.runUntilIdle();
  EXPECT_TRUE(h.logged("3. didFailNavigation url:https://127.0.0.1:8443/broken"));
  EXPECT_FALSE(platform::application().isNetworkActivityIndicatorVisible());

  // A failure before commit shows nothing, but the load is over: the indicator goes off.
  h.engine().failNextLoad(platform::Error::url(platform::url_error::CannotConnectToHost, "unreachable"), false);
  h.engine().navigate("https://127.0.0.1:1/");
  // Running to idle would show only the final state, so tasks are run one by one and the indicator
  // is sampled after each.
  bool wasOn = false;
  while (h.app.scheduler().runNext()) wasOn = wasOn || platform::application().isNetworkActivityIndicatorVisible();
  EXPECT_TRUE(wasOn);
  EXPECT_FALSE(platform::application().isNetworkActivityIndicatorVisible());
  EXPECT_TRUE(h.logged("0. didStartProvisionalNavigation url:https://127.0.0.1:1/"));
  // The earlier load failed after its commit and so became the current page; this one never
  // committed and leaves it in place.
  EXPECT_EQ(h.main().webview->url()->path(), "/broken");  // the committed page stays
  // Each switch is traced once: on at every start, off at every end, never twice in a row.
  const auto switches = h.app.traceEvents("indicator");
  // Three loads have started and ended, each with one switch on and one off, which makes at least
  // six. Even positions must be on and odd ones off.
  ASSERT_GE(switches.size(), 6u);
  for (size_t i = 0; i < switches.size(); ++i) EXPECT_EQ(switches[i]["on"], i % 2 == 0) << i;
}

TEST(mainView, OnlyWebAddressesLoadForNow) {
  struct Case {
    const char* url;
    bool loads;
  } cases[] = {{"https://127.0.0.1:8443/x", true}, {"http://127.0.0.1:8080/x", true},
               {"HTTPS://127.0.0.1:8443/y", true}, {"tel:0212345678", false},
               {"merovaostan://setUID", false},   {"file:///etc/passwd", false}};
  for (const auto& c : cases) {
    // A new harness for each address, so every count starts again from the single launch request.
    AppHarness h;
    h.launch();
    h.engine().navigate(c.url);
    h.runUntilIdle();
    // The upper-case scheme is among those that load, so the scheme must be matched without regard
    // to case.
    EXPECT_EQ(h.engine().requests().size(), c.loads ? 2u : 1u) << c.url;
    // Expected for refused addresses too, and with the address spelled as it was given.
    EXPECT_TRUE(h.logged(std::string(">>>>>> decidePolicyForNavigationAction - url:") + c.url)) << c.url;
  }
}

TEST(mainView, EachDecisionIsTracedWithTheRuleThatMadeIt) {
  AppHarness h;
  h.launch();
  h.engine().navigate("tel:0212345678");
  h.engine().navigate("https://127.0.0.1:8443/estore/kr/ko/product/1");
  h.runUntilIdle();
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& e : h.app.traceEvents("decision")) seen.emplace_back(e["url"], e["rule"]);
  // The refused address is traced in its place between the two accepted ones, and does not hold up
  // the navigation queued behind it.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y", "web"},
                      {"tel:0212345678", "other-scheme"},
                      {"https://127.0.0.1:8443/estore/kr/ko/product/1", "web"}}));
  const auto navigations = h.app.traceEvents("navigation");
  ASSERT_FALSE(navigations.empty());
  EXPECT_EQ(navigations[0]["frame"], "main");
}

TEST(mainView, NewWindowRequestsLoadInTheSameWebViewUnchanged) {
  AppHarness h;
  h.launch();
  h.engine().navigate("https://127.0.0.1:8443/popup", NavigationType::LinkActivated, platform::web::Frame::NewWindow);
  h.runUntilIdle();
  ASSERT_EQ(h.engine().requests().size(), 2u);
  EXPECT_EQ(h.engine().requests()[1].url.path(), "/popup");
  EXPECT_TRUE(h.engine().requests()[1].headers.empty());
  EXPECT_EQ(h.app.webEngines().size(), 1u);
  // The window request passed the policy, and so did the load it became.
  int decisions = 0;
  // The comparison adds 1 for each match and 0 otherwise.
  for (const auto& e : h.app.traceEvents("decision")) decisions += e["url"] == "https://127.0.0.1:8443/popup";
  EXPECT_EQ(decisions, 2);
}

// A script's window.open reaches the shell without the engine asking the
// rules first, so the load asks them: only web addresses load in the view.
TEST(mainView, ANewWindowLoadsOnlyAWebAddressInTheSameWebView) {
  // The last member is the address expected to be passed on to the system, or null when nothing
  // is.
  struct Case {
    const char* url;
    const char* rule;
    bool loads;
    const char* handed;
  } cases[] = {
      {"https://127.0.0.1:8443/popup", "window-web", true, nullptr},
      {"https://pay.example/checkout", "window-web", true, nullptr},
      {"javascript:alert(document.domain)", "window-other-scheme", false, nullptr},
      {"tel:0212345678", "window-other-scheme", false, "tel:0212345678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    AppHarness h;
    h.launch();
    auto& m = h.main();
    const platform::web::NavigationAction action{platform::web::URLRequest(*platform::URL::parse(c.url)),
                                                 platform::web::Frame::NewWindow, NavigationType::Other};
    // Called directly, which skips the engine's own policy question. The empty result says that no
    // second web view was made.
    EXPECT_FALSE(m.createWebView(*m.webview, m.webview->configuration(), action, {}));
    h.runUntilIdle();
    const auto decided = h.app.traceEvents("shellLoad").back();
    EXPECT_EQ(decided["via"], "createWebView");
    EXPECT_EQ(decided["rule"], c.rule);
    ASSERT_EQ(h.engine().requests().size(), c.loads ? 2u : 1u);
    // When the load is refused, the last request is still the start page with its headers, so
    // emptiness has to equal c.loads in both cases.
    EXPECT_EQ(h.engine().requests().back().headers.empty(), c.loads);  // unchanged: no shell headers
    // A refused address is not always passed on: the telephone one goes to the system, the script
    // one goes nowhere.
    EXPECT_EQ(h.app.applicationPeer().opened(),
              c.handed ? std::vector<std::string>{c.handed} : std::vector<std::string>{});
  }
}

TEST(mainView, OpenURLReportsFailureInTheLogAndToTheCompletion) {
  for (bool opens : {true, false}) {
    AppHarness h;
    h.launch();
    h.app.applicationPeer().canOpen = [opens](const platform::URL&) { return opens; };
    // Starts empty, and an empty optional equals neither true nor false, so a completion that is
    // never called fails the check.
    std::optional<bool> answer;
    h.main().openURLWithCompletion(*platform::URL::parse("mailto:help@merova.example"), [&](bool ok) { answer = ok; });
    h.runUntilIdle();
    EXPECT_EQ(answer, opens);
    EXPECT_EQ(h.logged("Failed to open URL: mailto:help@merova.example"), !opens);
    // The attempt is recorded whether or not the system could open the address.
    EXPECT_EQ(h.app.applicationPeer().opened().back(), "mailto:help@merova.example");
  }
}

TEST(mainView, AppearanceMarksTheLogoutAsNotYetHandled) {
  AppHarness h;
  h.launch();
  for (auto call : {&mainView::viewDidAppear, &mainView::viewDidDisappear}) {
    // Set again before each call, so the "N" that follows must come from that call and not from
    // launch or the previous round.
    h.defaults().set("DF_IS_LOGOUT", "Y");
    (h.main().*call)(false);
    EXPECT_EQ(h.stored("DF_IS_LOGOUT"), "N");
  }
}

}  // namespace
