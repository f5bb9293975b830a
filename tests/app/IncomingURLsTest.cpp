#include <gtest/gtest.h>

#include "app/PendingMainScreenAddress.h"
#include "support/AppHarness.h"

namespace {

std::vector<std::string> loaded(AppHarness& h) {
  std::vector<std::string> out;
  for (const auto& r : h.engine().requests()) out.push_back(r.url.absoluteString());
  return out;
}

const std::string kHome = "https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y";

TEST(IncomingURLs, AddressesOfTheSchemeLoadTheStorePageOverHttpsWithTheShellHeaders) {
  struct Case {
    const char* incoming;
    std::optional<std::string> loads;   // in the shell, with the shell's headers
    std::optional<std::string> handed;  // to the browser instead
    const char* rule;                   // the row that judged it; nullptr: never offered to the main screen
  } cases[] = {
      {"merovaostan://127.0.0.1:8443/estore/kr/ko/product/10001?from=mail",
       "https://127.0.0.1:8443/estore/kr/ko/product/10001?from=mail", std::nullopt, "shell-store-page"},
      // Every occurrence is rewritten, the query's too.
      {"merovaostan://127.0.0.1:8443/estore/kr/ko/search?back=merovaostan://127.0.0.1:8443/x",
       "https://127.0.0.1:8443/estore/kr/ko/search?back=https://127.0.0.1:8443/x", std::nullopt, "shell-store-page"},
      // No host: logged and ignored.
      {"merovaostan:/estore/kr/ko", std::nullopt, std::nullopt, nullptr},
      // Never a URL command; and a host that is not the store's is not shown inside the shell.
      {"merovaostan://loginAppleID?x=1", std::nullopt, "https://loginAppleID?x=1", "shell-outside"},
      {"merovaostan://shop.example/estore", std::nullopt, "https://shop.example/estore", "shell-outside"},
      // Another port is another origin.
      {"merovaostan://127.0.0.1:9999/estore", std::nullopt, "https://127.0.0.1:9999/estore", "shell-outside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.incoming);
    AppHarness h;
    h.launch();
    h.app.open(c.incoming);
    std::vector<std::string> expected{kHome};
    if (c.loads) expected.push_back(*c.loads);
    EXPECT_EQ(loaded(h), expected);
    if (c.loads) {
      EXPECT_EQ(h.engine().requests().back().headers.size(), 3u);
    }
    EXPECT_EQ(h.app.applicationPeer().opened(),
              c.handed ? std::vector<std::string>{*c.handed} : std::vector<std::string>{});
    EXPECT_TRUE(h.logged(">>>>>> openURL - url:" + std::string(c.incoming)));
    const auto decided = h.app.traceEvents("shellLoad");
    ASSERT_EQ(decided.size(), c.rule ? 2u : 1u);  // the start page's first
    EXPECT_EQ(decided.back()["rule"], c.rule ? c.rule : "shell-store-page");
    EXPECT_EQ(decided.back()["via"], c.rule ? "schemeReturnWebPage" : "setWebviewWithHeaderWithUrl");
  }
}

TEST(IncomingURLs, EachAddressIsFirstLoggedInFiveLinesInTheirOrder) {
  struct Case {
    const char* incoming;
    std::vector<std::string> lines;
  } cases[] = {
      {"merovaostan://127.0.0.1:8443/estore/kr/ko/product/10001?from=mail",
       {">>>>>> openURL - url:merovaostan://127.0.0.1:8443/estore/kr/ko/product/10001?from=mail",
        ">>>>>> openURL - url recieved: merovaostan://127.0.0.1:8443/estore/kr/ko/product/10001?from=mail",
        ">>>>>> openURL - query string: from=mail", ">>>>>> openURL - host: 127.0.0.1",
        ">>>>>> openURL - url path: /estore/kr/ko/product/10001"}},
      // An absent query prints as "(null)".
      {"merovaostan://127.0.0.1:8443/estore/kr/ko/event",
       {">>>>>> openURL - url:merovaostan://127.0.0.1:8443/estore/kr/ko/event",
        ">>>>>> openURL - url recieved: merovaostan://127.0.0.1:8443/estore/kr/ko/event",
        ">>>>>> openURL - query string: (null)", ">>>>>> openURL - host: 127.0.0.1",
        ">>>>>> openURL - url path: /estore/kr/ko/event"}},
      // Logged the same when it is not the store's and leaves for the browser.
      {"merovaostan://loginAppleID?x=1",
       {">>>>>> openURL - url:merovaostan://loginAppleID?x=1",
        ">>>>>> openURL - url recieved: merovaostan://loginAppleID?x=1",
        ">>>>>> openURL - query string: x=1", ">>>>>> openURL - host: loginAppleID", ">>>>>> openURL - url path: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.incoming);
    AppHarness h;
    h.launch();
    const auto before = static_cast<long>(h.logLines().size());
    h.app.open(c.incoming);
    const auto lines = h.logLines();
    ASSERT_GE(static_cast<long>(lines.size()), before + 5);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.begin() + before + 5), c.lines);
  }
}

// A store page never needs user-info: an address with it is neither loaded
// nor handed to the browser, and what it carried reaches no log line.
TEST(IncomingURLs, AnAddressWithUserInfoIsRefusedAndItsSecretIsNeverWritten) {
  struct Case {
    const char* incoming;
    const char* firstLine;  // the first of the fixed lines, as it is written
    std::optional<std::string> loads;
  } cases[] = {
      {"merovaostan://user:secret@127.0.0.1:8443/estore/kr/ko", "merovaostan://***@127.0.0.1:8443/estore/kr/ko",
       std::nullopt},
      {"merovaostan://secret@127.0.0.1:8443/estore", "merovaostan://***@127.0.0.1:8443/estore", std::nullopt},
      {"merovaostan://@127.0.0.1:8443/estore", "merovaostan://***@127.0.0.1:8443/estore", std::nullopt},
      {"merovaostan://user%3Asecret@127.0.0.1:8443/estore", "merovaostan://***@127.0.0.1:8443/estore", std::nullopt},
      // Another site would go to the browser: not with user-info.
      {"merovaostan://user:secret@shop.example/estore", "merovaostan://***@shop.example/estore", std::nullopt},
      {"merovaostan://user:secret@/estore", "merovaostan://***@/estore", std::nullopt},
      // In the query it is the page's business, but the log still masks it.
      {"merovaostan://127.0.0.1:8443/estore?next=merovaostan://user:secret@evil.example/",
       "merovaostan://127.0.0.1:8443/estore?next=merovaostan://***@evil.example/",
       "https://127.0.0.1:8443/estore?next=https://user:secret@evil.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.incoming);
    AppHarness h;
    h.launch();
    h.app.open(c.incoming);
    h.runUntilIdle();
    std::vector<std::string> expected{kHome};
    if (c.loads) expected.push_back(*c.loads);
    EXPECT_EQ(loaded(h), expected);
    EXPECT_TRUE(h.app.applicationPeer().opened().empty());
    EXPECT_TRUE(h.logged(">>>>>> openURL - url:" + std::string(c.firstLine)));
    EXPECT_EQ(h.logged(">>>>>> openURL - refused, the address carries user-info"), !c.loads);
    for (const auto& event : h.app.traceEvents())
      EXPECT_EQ(event.dump().find("secret"), std::string::npos) << event.dump();
  }
}

TEST(IncomingURLs, AColdStartByAnAddressEndsOnThatPageAfterTheStartPage) {
  AppHarness h;
  h.launch({{platform::ui::kLaunchOptionsURLKey, platform::Value("merovaostan://127.0.0.1:8443/estore/kr/ko/event")}});
  EXPECT_EQ(loaded(h), (std::vector<std::string>{kHome, "https://127.0.0.1:8443/estore/kr/ko/event"}));
}

// Replacing a navigation that has not committed yet can stall WebKit's first
// load, so a held address waits until the start page has committed or failed.
TEST(IncomingURLs, AHeldAddressWaitsUntilTheStartPageHasCommittedOrFailed) {
  for (const bool startPageFails : {false, true}) {
    SCOPED_TRACE(startPageFails ? "start page fails" : "start page commits");
    AppHarness h;
    h.app.holdNewWebLoads(true);
    h.launch({{platform::ui::kLaunchOptionsURLKey, platform::Value("merovaostan://127.0.0.1:8443/estore/kr/ko/event")}});
    ASSERT_TRUE(h.delegate().mainView);
    EXPECT_EQ(loaded(h), (std::vector<std::string>{kHome}));
    auto& main = *h.delegate().mainView;
    if (startPageFails)  // as the engine reports a store that cannot be reached
      main.didFailProvisionalNavigation(*main.webview, platform::web::Navigation{1},
                                        platform::Error::url(platform::url_error::CannotConnectToHost, "down"));
    else
      h.engine().release();
    h.runUntilIdle();
    EXPECT_EQ(loaded(h), (std::vector<std::string>{kHome, "https://127.0.0.1:8443/estore/kr/ko/event"}));
  }
}

TEST(IncomingURLs, AddressesBeforeTheMainScreenAreHeldAndTheNewestWins) {
  AppHarness h;
  h.app.start(AppHarness::classes());
  h.app.host().launch({});  // the splash screen is up; the main screen comes in a later task
  ASSERT_FALSE(h.delegate().mainView);
  h.app.host().open("merovaostan://127.0.0.1:8443/estore/first");
  h.app.host().open("merovaostan://127.0.0.1:8443/estore/second");
  EXPECT_TRUE(h.logged(">>>>>> pending address https://127.0.0.1:8443/estore/first replaced by "
                       "https://127.0.0.1:8443/estore/second"));
  h.runUntilIdle();
  EXPECT_EQ(loaded(h), (std::vector<std::string>{kHome, "https://127.0.0.1:8443/estore/second"}));
  // Taken once: a later address goes straight to the main screen.
  h.app.open("merovaostan://127.0.0.1:8443/estore/third");
  EXPECT_EQ(loaded(h).size(), 3u);
}

// A held address is judged when it is taken out, as the main screen judges
// every address it loads itself: another site's page goes to the browser then.
TEST(IncomingURLs, AHeldAddressOfAnotherSiteGoesToTheBrowserOnceTheMainScreenIsUp) {
  AppHarness h;
  h.app.start(AppHarness::classes());
  h.app.host().launch({});
  ASSERT_FALSE(h.delegate().mainView);
  h.app.host().open("merovaostan://shop.example/estore");
  EXPECT_TRUE(h.app.applicationPeer().opened().empty());
  h.runUntilIdle();
  EXPECT_EQ(loaded(h), std::vector<std::string>{kHome});
  EXPECT_EQ(h.app.applicationPeer().opened(), std::vector<std::string>{"https://shop.example/estore"});
  EXPECT_EQ(h.app.traceEvents("shellLoad").back()["rule"], "shell-outside");
}

TEST(IncomingURLs, AHeldAddressKeptForGoodIsNeverHandedOut) {
  AppHarness h;
  h.install();
  PendingMainScreenAddress pending;
  EXPECT_FALSE(pending.take());
  pending.hold("https://a");
  pending.keepForGood();
  pending.hold("https://b");
  EXPECT_FALSE(pending.take());
  EXPECT_EQ(pending.held(), "https://b");
}

}  // namespace
