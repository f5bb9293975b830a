// The navigation rules as the main screen carries them out: what is loaded,
// what leaves for the desktop, what is never loaded in the view.
#include <gtest/gtest.h>

#include "core/Keys.h"
#include "support/AppHarness.h"

namespace {

// Each test starts with the start page loaded and the splash still up, so the engine has one
// request. A later count of one therefore means that nothing else was loaded.
struct PageProtocol : ::testing::Test {
  void SetUp() override {
    h.launch();
    h.runUntilIdle();
  }
  std::vector<std::string> loadedPaths() {
    std::vector<std::string> out;
    for (const auto& r : h.engine().requests()) out.push_back(r.url.path());
    return out;
  }
  const std::vector<std::string>& opened() { return h.app.applicationPeer().opened(); }
  AppHarness h;
};

// An address is opened as it stands, except that the merovaostan.external: mark is cut out. In the
// fourth case the mark sits inside the query, and the rest of the address goes out unchanged
// around it. None of the cases loads, so the store's start page stays the page that each later one
// is judged from.
TEST_F(PageProtocol, OutsideAddressesGoToTheDesktopAndAreNeverLoaded) {
  struct Case {
    const char* navigate;
    const char* opened;
  } cases[] = {
      {"https://apps.apple.com/kr/app/merova/id1", "https://apps.apple.com/kr/app/merova/id1"},
      {"https://127.0.0.1:8443/pc?uiel=Desktop", "https://127.0.0.1:8443/pc?uiel=Desktop"},
      {"https://news.example/a?outbrws=Y", "https://news.example/a?outbrws=Y"},
      {"https://127.0.0.1:8443/x?go=merovaostan.external:https://news.example/b", "https://127.0.0.1:8443/x?go=https://news.example/b"},
      {"tel:0212345678", "tel:0212345678"},
      {"mailto:help@merova.example", "mailto:help@merova.example"},
  };
  for (const auto& c : cases) {
    const size_t before = h.engine().requests().size();
    h.engine().navigate(c.navigate);
    h.runUntilIdle();
    EXPECT_EQ(h.engine().requests().size(), before) << c.navigate;
    ASSERT_FALSE(opened().empty()) << c.navigate;
    EXPECT_EQ(opened().back(), c.opened) << c.navigate;
  }
  EXPECT_TRUE(h.logged("[shouldStartLoadWithRequest newOpen] : tel:0212345678"));
}

// The third address wraps a file: address in the external mark. The mark does not help it: what
// stands behind it is refused as well.
TEST_F(PageProtocol, RefusedSchemesAreNeitherLoadedNorOpened) {
  for (const char* url : {"file:///etc/passwd", "smb://host/share", "merovaostan.external:file:///etc/passwd"}) {
    h.engine().navigate(url);
    h.runUntilIdle();
  }
  EXPECT_EQ(h.engine().requests().size(), 1u);
  EXPECT_TRUE(opened().empty());
}

TEST_F(PageProtocol, FromAForeignPageOnlyWebAddressesLeave) {
  h.engine().navigate("https://shop.example/");
  // The foreign page has to be in place before the next addresses are tried, since they are judged
  // by the page they come from. From here tel: and the shell's command are dropped, and the marked
  // web address still leaves.
  h.runUntilIdle();
  h.engine().navigate("tel:0212345678");
  h.engine().navigate("merovaostan://setUID");
  h.engine().navigate("https://news.example/?outbrws=Y");
  h.runUntilIdle();
  EXPECT_EQ(opened(), std::vector<std::string>{"https://news.example/?outbrws=Y"});
  EXPECT_TRUE(h.main().splitImageView);  // the command did not run
}

TEST_F(PageProtocol, SetUIDRemovesTheSplashAtOnce) {
  // Keeps the overlay alive after the view lets go of it, so that its superview and alpha can
  // still be read.
  auto overlay = h.main().splitImageView;
  ASSERT_TRUE(overlay);
  h.engine().navigate("merovaostan://setUID?x=1");
  h.runUntilIdle();
  EXPECT_FALSE(h.main().splitImageView);
  EXPECT_FALSE(overlay->superview());
  EXPECT_DOUBLE_EQ(overlay->alpha(), 1.0);  // no fade
  EXPECT_EQ(h.engine().requests().size(), 1u);
  // Traced like the timer's removal, and once: the timer later finds nothing to fade.
  h.app.advance(platform::Duration(5000));
  std::vector<std::string> phases;
  for (const auto& e : h.app.traceEvents("splash")) phases.push_back(e["phase"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"shown", "removed"}));
}

// The frame the engine says a command targets: only the main frame's runs;
// a frame inside the store page is refused, logged and traced with its frame.
TEST_F(PageProtocol, ACommandRunsOnlyForTheMainFrame) {
  using platform::web::Frame;
  // An Unknown frame counts as the main one, so a command still runs when the engine cannot name
  // its frame.
  struct Case {
    Frame frame;
    bool runs;
  } cases[] = {{Frame::Sub, false}, {Frame::NewWindow, false}, {Frame::Main, true}, {Frame::Unknown, true}};
  for (const auto& c : cases) {
    // A new app for each case, as setUID takes the splash away and the splash is how a run is
    // recognised.
    AppHarness app;
    app.launch();
    app.runUntilIdle();
    app.engine().navigate("merovaostan://setUID", platform::web::NavigationType::LinkActivated, c.frame);
    app.runUntilIdle();
    const std::string frame = platform::web::name(c.frame);
    EXPECT_EQ(app.main().splitImageView == nullptr, c.runs) << frame;
    const auto commands = app.app.traceEvents("command");
    ASSERT_EQ(commands.size(), 1u) << frame;
    // value() gives the default when a key is absent, so these three checks fit both outcomes: a
    // command that ran carries no refusal or frame, and a refused one no name.
    EXPECT_EQ(commands[0].value("name", ""), c.runs ? "setUID" : "") << frame;
    EXPECT_EQ(commands[0].value("refused", ""), c.runs ? "" : "merovaostan://setUID") << frame;
    EXPECT_EQ(commands[0].value("frame", ""), c.runs ? "" : frame) << frame;
    EXPECT_EQ(app.logged("URL command refused, not the store's main frame (" + frame + "): merovaostan://setUID"),
              !c.runs)
        << frame;
    EXPECT_EQ(app.engine().requests().size(), 1u) << frame;  // nothing loads
  }
}

TEST_F(PageProtocol, TheLegacyHomeAddressLoadsTheHomeEndpoint) {
  h.engine().navigate("https://127.0.0.1:8443/estore/kr/ko/?uiel=Mobile");
  h.runUntilIdle();
  // The start page and one more: the address asked for is not loaded itself but replaced by one
  // without the slash before the query and with isAppConnect=Y added.
  ASSERT_EQ(h.engine().requests().size(), 2u);
  EXPECT_EQ(h.engine().requests()[1].url.absoluteString(), "https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y");
  EXPECT_EQ(h.engine().requests()[1].headers.size(), 3u);  // a shell request
}

TEST_F(PageProtocol, TheLogoutStepRunsOnceUntilRearmed) {
  h.global().setLogInInfo(std::string("kim01"), std::string("tok"), false);
  // Matches both the page the store navigates to and the shell's own logout endpoint, so one full
  // logout counts two.
  auto logoutLoads = [&] {
    int n = 0;
    for (const auto& r : h.engine().requests()) n += r.url.path().find("/logout") != std::string::npos;
    return n;
  };
  h.engine().navigate("https://127.0.0.1:8443/member/logout/success");
  h.runUntilIdle();
  EXPECT_EQ(h.stored(keys::UD_USER_ID), "");
  EXPECT_EQ(h.stored(keys::DF_IS_LOGOUT), "Y");
  EXPECT_EQ(h.app.traceEvents("logout").size(), 1u);
  const int afterFirst = logoutLoads();
  EXPECT_EQ(afterFirst, 2);  // the page itself, allowed, and the logout endpoint
  // The logout endpoint's load has started when the page's navigation is allowed.
  int endpointLoad = -1, allowed = -1, index = 0;
  // The position in the trace stands for time. Only the first match of each is kept, because index
  // is taken while the variable is still negative.
  for (const auto& e : h.app.traceEvents()) {
    if (e["event"] == "shellLoad" && e.value("url", "").find("/estore/kr/ko/logout") != std::string::npos &&
        endpointLoad < 0)
      endpointLoad = index;
    if (e["event"] == "decision" && e.value("url", "") == "https://127.0.0.1:8443/member/logout/success" && allowed < 0)
      allowed = index;
    ++index;
  }
  // Checked before the comparison, as a missing endpoint load would leave -1 and pass as earlier.
  ASSERT_GE(endpointLoad, 0);
  ASSERT_GE(allowed, 0);
  EXPECT_LT(endpointLoad, allowed);
  h.engine().navigate("https://127.0.0.1:8443/member/logout/success");
  h.runUntilIdle();
  EXPECT_EQ(h.app.traceEvents("logout").size(), 1u);
  // A new appearance re-arms it.
  h.main().viewDidAppear(false);
  h.engine().navigate("https://127.0.0.1:8443/member/logout/success");
  h.runUntilIdle();
  EXPECT_EQ(h.app.traceEvents("logout").size(), 2u);
}

TEST_F(PageProtocol, TheSiblingAppOpensOrTheInstallAlertHandsTheOtherSchemeOut) {
  h.engine().navigate("https://127.0.0.1:8443/cn?goToCnApp");
  h.runUntilIdle();
  EXPECT_EQ(opened(), std::vector<std::string>{"rororudovorov://"});
  EXPECT_FALSE(h.app.screen()->alert());

  // From here the sibling's scheme is reported as one that cannot be opened, so the same address
  // leads to the alert instead.
  h.app.applicationPeer().canOpen = [](const platform::URL& u) { return u.scheme() != "rororudovorov"; };
  h.engine().navigate("https://127.0.0.1:8443/cn?goToCnApp");
  h.runUntilIdle();
  auto alert = h.app.screen()->alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "");
  EXPECT_EQ(alert->message(), "중국어 전용 면세점 Application을 \n 설치 하시겠습니까?");
  ASSERT_EQ(alert->actions().size(), 2u);
  EXPECT_EQ(alert->actions()[0].title(), "취소");
  EXPECT_EQ(alert->actions()[1].title(), "확인");
  // The clock is moved past the presentation before the tap, and past the dismissal before the
  // result is read.
  h.app.advance(platform::ui::Window::kPresentDuration);
  ASSERT_TRUE(h.app.screen()->tapAction("확인"));
  h.app.advance(platform::ui::Window::kDismissDuration);
  EXPECT_EQ(opened().back(), "vivoduzavor://");
  EXPECT_EQ(h.engine().requests().size(), 1u);
}

TEST_F(PageProtocol, AProvisionalFailureSwitchesTheIndicatorOff) {
  h.engine().failNextLoad(platform::Error::url(platform::url_error::TimedOut, "unreachable"), false);
  h.engine().navigate("https://127.0.0.1:8443/slow");
  h.runUntilIdle();
  EXPECT_FALSE(platform::application().isNetworkActivityIndicatorVisible());
}

// Calls the view's policy method directly with a handler that counts. The count right after the
// call shows that the answer comes before the method returns; the count after the queue has run
// shows that no work started by a rule, such as a load or an alert, answers a second time.
TEST_F(PageProtocol, EveryRuleAnswersOnceBeforeThePolicyReturns) {
  for (const char* url :
       {"https://apps.apple.com/kr/app/x", "merovaostan.external:https://a.example/", "merovaostan://setUID",
        "https://127.0.0.1:8443/logout/success", "https://127.0.0.1:8443/estore/kr/ko/?uiel=Mobile",
        "https://127.0.0.1:8443/?goToCnApp", "https://127.0.0.1:8443/a", "tel:1"}) {
    int answers = 0;
    platform::web::NavigationAction action{platform::web::URLRequest(*platform::URL::parse(url)),
                                           platform::web::Frame::Main, platform::web::NavigationType::LinkActivated};
    h.main().decidePolicyForNavigationAction(*h.main().webview, action,
                                             [&](platform::web::Decision) { ++answers; });
    EXPECT_EQ(answers, 1) << url;
    h.runUntilIdle();
    EXPECT_EQ(answers, 1) << url;
  }
}

}  // namespace
