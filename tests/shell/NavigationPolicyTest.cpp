// The navigation table and the URL-command table, judged without a main screen.
#include "shell/PageProtocol.h"

#include <gtest/gtest.h>

#include <ostream>

#include "shell/mainView.h"

namespace shell {
// For readable failures; the handler shows as whether there is one.
void PrintTo(const NavigationStep& s, std::ostream* os) {
  *os << "{" << s.row << ", " << (s.run ? "handler" : "no handler") << ", \"" << s.address << "\", "
      << (s.schemes == platform::OutsideSchemes::Listed ? "Listed" : "WebOnly") << "}";
}
}  // namespace shell

namespace {

using platform::OutsideSchemes;
using platform::URL;
using platform::web::Frame;
using platform::web::NavigationActionPolicy;
using shell::NavigationHandler;
using shell::NavigationStep;

// The store's origin. Scheme, host and port all count, so port 9443 on the same host is foreign.
constexpr const char* kBase = "https://127.0.0.1:8443";
constexpr const char* kAppStore = "https://apps.apple.com/kr/app/";

// What the web view has committed when the navigation is asked for: a store page, a page of
// another origin, or no page yet.
enum class Shown { Store, Foreign, Nothing };

// Defaults to a store page on screen and a logout not yet handled ("N"). A null logout leaves the
// flag absent, which is a different input from an empty string.
shell::NavigationInputs inputs(const char* address, Shown shown = Shown::Store, const char* logout = "N") {
  auto url = URL::parse(address);
  // A malformed address is reported here, and the about:blank fallback below still gives the
  // caller a usable value instead of dereferencing an empty optional.
  EXPECT_TRUE(url) << address;
  std::optional<URL> committed;
  if (shown == Shown::Store) committed = URL::parse("https://127.0.0.1:8443/estore/kr/ko");
  // Same host and path as the store page, so only the port can tell the two apart.
  if (shown == Shown::Foreign) committed = URL::parse("https://127.0.0.1:9443/estore/kr/ko");
  // Filled by position, so the order has to follow the members of NavigationInputs.
  return {url.value_or(*URL::parse("about:blank")),
          Frame::Main,
          committed,
          kBase,
          logout ? std::optional<std::string>(logout) : std::nullopt,
          true,
          kAppStore};
}

NavigationStep open(const char* row, const char* address, OutsideSchemes schemes = OutsideSchemes::Listed) {
  return {row, std::string_view(row).ends_with("other-scheme") ? &mainView::openOtherScheme : &mainView::openOutside,
          address, schemes};
}
NavigationStep command(const char* address) {
  return {"url-command", &mainView::runURLCommand, address, OutsideSchemes::WebOnly, Frame::Main};
}
NavigationStep logout(const char* address) {
  NavigationStep step{"logout-step", &mainView::logoutStep, address};
  step.beforeAnswer = true;  // it decides nothing, so it runs before the answer
  return step;
}
NavigationStep home(const char* address) { return {"legacy-home", &mainView::loadHome, address}; }
NavigationStep cnApp(const char* address) {
  return {"cn-app", &mainView::goToCnApp, address, OutsideSchemes::Listed};
}

// Every rule, in order, with the cases where an earlier rule must win.
TEST(NavigationPolicy, TheFirstMatchingRuleDecidesNamesItselfAndSaysWhatToRun) {
  const auto allow = NavigationActionPolicy::Allow, cancel = NavigationActionPolicy::Cancel;
  struct Case {
    const char* url;
    NavigationActionPolicy policy;
    const char* rule;
    std::vector<NavigationStep> steps;
  } cases[] = {
      // 1: App Store prefix, desktop pages, "open in the browser".
      {"https://apps.apple.com/kr/app/merova/id1", cancel, "outside-page", {open("outside-page", "https://apps.apple.com/kr/app/merova/id1")}},
      {"https://127.0.0.1:8443/p?uiel=Desktop", cancel, "outside-page", {open("outside-page", "https://127.0.0.1:8443/p?uiel=Desktop")}},
      {"https://news.example/a?outbrws=Y", cancel, "outside-page", {open("outside-page", "https://news.example/a?outbrws=Y")}},
      // ... before the app's own scheme: never a command.
      {"merovaostan://setUID?outbrws=Y", cancel, "outside-page", {open("outside-page", "merovaostan://setUID?outbrws=Y")}},
      // ... and before the logout step: it does not run.
      {"https://127.0.0.1:8443/logout/success?outbrws=Y", cancel, "outside-page",
       {open("outside-page", "https://127.0.0.1:8443/logout/success?outbrws=Y")}},
      // Case-sensitive marker tests.
      {"https://127.0.0.1:8443/p?OUTBRWS=Y", allow, "web", {}},
      {"https://127.0.0.1:8443/p?uiel=desktop", allow, "web", {}},
      // 2: the external marker, every occurrence removed.
      {"https://127.0.0.1:8443/go?to=merovaostan.external:https://news.example/x", cancel, "external-marker",
       {open("external-marker", "https://127.0.0.1:8443/go?to=https://news.example/x")}},
      {"merovaostan.external:https://news.example/x", cancel, "external-marker", {open("external-marker", "https://news.example/x")}},
      {"merovaostan.external:merovaostan.external:https://n.example/", cancel, "external-marker",
       {open("external-marker", "https://n.example/")}},
      {"merovaostan.external:", cancel, "external-marker", {open("external-marker", "")}},
      // 3: URL commands by host, exact; query and path not looked at.
      {"merovaostan://setUID", cancel, "url-command", {command("merovaostan://setUID")}},
      {"merovaostan://loginAppleID?state=1", cancel, "url-command", {command("merovaostan://loginAppleID?state=1")}},
      {"merovaostan://LoginAppleID?state=1", cancel, "url-command", {command("merovaostan://LoginAppleID?state=1")}},
      {"merovaostan://showPushSettingView/x/y", cancel, "url-command",
       {command("merovaostan://showPushSettingView/x/y")}},
      {"merovaostan:", cancel, "url-command", {command("merovaostan:")}},
      // ... before the logout step and the cn-app marker.
      {"merovaostan://setUID/logout/success", cancel, "url-command", {command("merovaostan://setUID/logout/success")}},
      {"merovaostan://goToCnApp", cancel, "url-command", {command("merovaostan://goToCnApp")}},
      // 4: the logout step runs and the rules go on.
      {"https://127.0.0.1:8443/member/logout/success", allow, "web", {logout("https://127.0.0.1:8443/member/logout/success")}},
      {"https://127.0.0.1:8443/logout/success?goToCnApp", cancel, "cn-app",
       {logout("https://127.0.0.1:8443/logout/success?goToCnApp"), cnApp("https://127.0.0.1:8443/logout/success?goToCnApp")}},
      {"tel:0212345678;logout/success", cancel, "other-scheme",
       {logout("tel:0212345678;logout/success"), open("other-scheme", "tel:0212345678;logout/success")}},
      // 5: exactly the legacy home address.
      {"https://127.0.0.1:8443/estore/kr/ko/?uiel=Mobile", cancel, "legacy-home",
       {home("https://127.0.0.1:8443/estore/kr/ko/?uiel=Mobile")}},
      {"https://127.0.0.1:8443/estore/kr/ko/?uiel=Mobile&x=1", allow, "web", {}},
      {"https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile", allow, "web", {}},
      {"https://127.0.0.1:9443/estore/kr/ko/?uiel=Mobile", allow, "web", {}},
      // 6: the sibling app.
      {"https://127.0.0.1:8443/cn?goToCnApp", cancel, "cn-app", {cnApp("https://127.0.0.1:8443/cn?goToCnApp")}},
      // 7: web addresses.
      {"https://127.0.0.1:8443/estore/kr/ko/product/1", allow, "web", {}},
      {"http://shop.example/", allow, "web", {}},
      {"HTTPS://127.0.0.1:8443/y", allow, "web", {}},
      // 8: anything else goes outside.
      {"tel:0212345678", cancel, "other-scheme", {open("other-scheme", "tel:0212345678")}},
      {"mailto:help@merova.example", cancel, "other-scheme", {open("other-scheme", "mailto:help@merova.example")}},
      {"file:///etc/passwd", cancel, "other-scheme", {open("other-scheme", "file:///etc/passwd")}},
      {"about:blank", cancel, "other-scheme", {open("other-scheme", "about:blank")}},
      {"httpx://127.0.0.1/", cancel, "other-scheme", {open("other-scheme", "httpx://127.0.0.1/")}},
  };
  for (const auto& c : cases) {
    const auto out = shell::decideNavigation(inputs(c.url));
    EXPECT_EQ(out.policy, c.policy) << c.url;
    EXPECT_EQ(out.rule, c.rule) << c.url;
    EXPECT_EQ(out.steps, c.steps) << c.url;
  }
}

// What the shell loads itself, and a page's new window that it loads in its
// one web view, pass the same table before they load; the page's markers
// are then judged when the loaded page's navigation passes it.
TEST(NavigationPolicy, LoadsTheShellStartsItselfPassTheirOwnRowsFirst) {
  const auto allow = NavigationActionPolicy::Allow, cancel = NavigationActionPolicy::Cancel;
  const auto refused = [](const char* address) {
    return NavigationStep{"shell-refused", &mainView::refuseShellLoad, address};
  };
  const auto other = [](const char* address) { return open("window-other-scheme", address); };
  struct Case {
    shell::Initiator initiator;
    const char* url;
    NavigationActionPolicy policy;
    const char* rule;
    std::vector<NavigationStep> steps;
  } cases[] = {
      {shell::Initiator::Shell, "https://127.0.0.1:8443/estore/kr/ko/product/1", allow, "shell-store-page", {}},
      {shell::Initiator::Shell, "HTTPS://127.0.0.1:8443/y", allow, "shell-store-page", {}},
      // Markers and the logout step wait for the page's own navigation.
      {shell::Initiator::Shell, "https://127.0.0.1:8443/logout/success?outbrws=Y", allow, "shell-store-page", {}},
      {shell::Initiator::Shell, "https://127.0.0.1:8443/estore/kr/ko/?uiel=Mobile", allow, "shell-store-page", {}},
      // Other origins: another host, port or scheme.
      {shell::Initiator::Shell, "https://evil.example/", cancel, "shell-outside",
       {open("shell-outside", "https://evil.example/", OutsideSchemes::WebOnly)}},
      {shell::Initiator::Shell, "https://127.0.0.1:9443/", cancel, "shell-outside",
       {open("shell-outside", "https://127.0.0.1:9443/", OutsideSchemes::WebOnly)}},
      {shell::Initiator::Shell, "http://127.0.0.1:8443/", cancel, "shell-outside",
       {open("shell-outside", "http://127.0.0.1:8443/", OutsideSchemes::WebOnly)}},
      // Everything else, whatever the page it names.
      {shell::Initiator::Shell, "javascript:alert(document.domain)//", cancel, "shell-refused",
       {refused("javascript:alert(document.domain)//")}},
      {shell::Initiator::Shell, "data:text/html,x", cancel, "shell-refused", {refused("data:text/html,x")}},
      {shell::Initiator::Shell, "file:///etc/passwd", cancel, "shell-refused", {refused("file:///etc/passwd")}},
      {shell::Initiator::Shell, "merovaostan://loginAppleID", cancel, "shell-refused",
       {refused("merovaostan://loginAppleID")}},
      {shell::Initiator::Shell, "tel:0212345678", cancel, "shell-refused", {refused("tel:0212345678")}},
      {shell::Initiator::Shell, "ftp://127.0.0.1:8443/", cancel, "shell-refused", {refused("ftp://127.0.0.1:8443/")}},
      // A new window: web addresses of any site load; the rest is opened as its navigation would be.
      {shell::Initiator::Window, "https://127.0.0.1:8443/popup", allow, "window-web", {}},
      {shell::Initiator::Window, "https://pay.example/checkout", allow, "window-web", {}},
      {shell::Initiator::Window, "javascript:alert(document.domain)", cancel, "window-other-scheme",
       {other("javascript:alert(document.domain)")}},
      {shell::Initiator::Window, "tel:0212345678", cancel, "window-other-scheme", {other("tel:0212345678")}},
      // The shell's rows never judge a page's own navigation.
      {shell::Initiator::Page, "https://evil.example/", allow, "web", {}},
      {shell::Initiator::Page, "javascript:alert(1)", cancel, "other-scheme",
       {open("other-scheme", "javascript:alert(1)")}},
  };
  for (const auto& c : cases) {
    auto in = inputs(c.url);
    in.initiator = c.initiator;
    const auto out = shell::decideNavigation(in);
    EXPECT_EQ(out.policy, c.policy) << c.url;
    EXPECT_EQ(out.rule, c.rule) << c.url;
    EXPECT_EQ(out.steps, c.steps) << c.url;
  }
}

TEST(NavigationPolicy, TheLogoutStepRunsUnlessTheFlagIsY) {
  const char* url = "https://127.0.0.1:8443/logout/success";
  struct Case {
    const char* flag;
    bool runs;
  } cases[] = {{"N", true}, {nullptr, true}, {"", true}, {"y", true}, {"YES", true}, {"Y", false}};
  for (const auto& c : cases) {
    const auto out = shell::decideNavigation(inputs(url, Shown::Store, c.flag));
    EXPECT_EQ(out.policy, NavigationActionPolicy::Allow) << (c.flag ? c.flag : "(absent)");
    EXPECT_EQ(out.steps.size(), c.runs ? 1u : 0u) << (c.flag ? c.flag : "(absent)");
  }
}

TEST(NavigationPolicy, CommandsAndOtherSchemesCountOnlyWhileTheStoreIsShown) {
  for (Shown shown : {Shown::Foreign, Shown::Nothing}) {
    auto out = shell::decideNavigation(inputs("merovaostan://setUID", shown));
    EXPECT_EQ(out.policy, NavigationActionPolicy::Cancel);
    EXPECT_EQ(out.rule, "url-command");
    ASSERT_EQ(out.steps.size(), 1u);
    EXPECT_EQ(out.steps[0].run, &mainView::refuseURLCommand);
    // Outside opens ask for web schemes only.
    for (const char* url : {"tel:1", "https://127.0.0.1:8443/?outbrws=Y", "https://a.example/?goToCnApp"}) {
      out = shell::decideNavigation(inputs(url, shown));
      ASSERT_EQ(out.steps.size(), 1u) << url;
      EXPECT_EQ(out.steps[0].schemes, OutsideSchemes::WebOnly) << url;
    }
  }
  // The store's page on another port is another origin.
  auto in = inputs("merovaostan://setUID");
  in.committed = URL::parse("http://127.0.0.1:8443/");
  EXPECT_EQ(shell::decideNavigation(in).steps.at(0).run, &mainView::refuseURLCommand);
}

// Inside a store page, a command counts only for the main frame: a frame of
// the page (an ad, a payment form) navigating itself to one is refused, and
// so is a request for a new window. Unknown counts: the desktop engine
// tells the frame for every command, and an engine that cannot tell at all
// must not lose the store's commands.
TEST(NavigationPolicy, ACommandCountsOnlyForTheMainFrame) {
  struct Case {
    Frame frame;
    NavigationHandler run;
  } cases[] = {
      {Frame::Main, &mainView::runURLCommand},
      {Frame::Unknown, &mainView::runURLCommand},
      {Frame::Sub, &mainView::refuseURLCommandFromFrame},
      {Frame::NewWindow, &mainView::refuseURLCommandFromFrame},
  };
  for (const auto& c : cases) {
    auto in = inputs("merovaostan://loginAppleID");
    in.targetFrame = c.frame;
    const auto out = shell::decideNavigation(in);
    EXPECT_EQ(out.policy, NavigationActionPolicy::Cancel) << platform::web::name(c.frame);
    ASSERT_EQ(out.steps.size(), 1u) << platform::web::name(c.frame);
    EXPECT_EQ(out.steps[0].run, c.run) << platform::web::name(c.frame);
    EXPECT_EQ(out.steps[0].frame, c.frame) << platform::web::name(c.frame);
  }
  // No store page shown: refused as such, whatever the frame.
  auto in = inputs("merovaostan://loginAppleID", Shown::Foreign);
  in.targetFrame = Frame::Sub;
  EXPECT_EQ(shell::decideNavigation(in).steps.at(0).run, &mainView::refuseURLCommand);
}

// Each string starts with the empty string, so a bare prefix test would send this store page out
// as "outside-page".
TEST(NavigationPolicy, AnEmptyAppStorePrefixMatchesNothing) {
  auto in = inputs("https://127.0.0.1:8443/a");
  in.appStorePrefix = "";
  EXPECT_EQ(shell::decideNavigation(in).rule, "web");
}

// The command table by the address's host, exactly; query and path are not looked at.
TEST(URLCommands, TheExactHostNamesTheRow) {
  const auto standard = shell::PageProtocol::standard();
  struct Case {
    const char* url;
    const char* row;  // nullptr: no row, nothing runs
  } cases[] = {
      {"merovaostan://setUID", "setUID"},
      {"merovaostan://setUID?x=1#f", "setUID"},
      {"merovaostan://loginAppleID?state=1", "loginAppleID"},
      {"merovaostan://LoginAppleID?state=1", nullptr},
      {"merovaostan://showPushSettingView/x/y", "showPushSettingView"},
      {"merovaostan://showpushsettingview", nullptr},
      {"merovaostan://goToCnApp", nullptr},
      {"merovaostan:setUID", nullptr},
      {"merovaostan:", nullptr},
  };
  for (const auto& c : cases) {
    const auto url = URL::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    const shell::URLCommandRow* row = standard.urlCommand(*url);
    EXPECT_EQ(row ? row->name : "(none)", c.row ? c.row : "(none)") << c.url;
  }
}

// A table of one's own: rows are tried in order, a step that goes on lets
// later rows decide, and a table that runs out cancels.
TEST(NavigationPolicy, AnyTableDecidesByItsRowsInOrder) {
  shell::PageProtocol protocol;
  protocol.navigation = {
      {"note", shell::textContains("note"), shell::Verdict::GoOn,
       [](const shell::NavigationInputs& in) { return NavigationStep{{}, &mainView::loadHome, in.url.host()}; }},
      {"only-https", shell::allOf({shell::schemeIs("https"), shell::textContains("/ok")}), shell::Verdict::Allow, {}},
      {"app", shell::anyOf({shell::schemeIs("merovaostan"), shell::schemeIn({"tel", "sms"})}), shell::Verdict::Cancel,
       {}},
  };
  struct Case {
    const char* url;
    NavigationActionPolicy policy;
    const char* rule;
    size_t steps;
  } cases[] = {
      {"https://a.example/ok", NavigationActionPolicy::Allow, "only-https", 0},
      {"https://a.example/ok?note", NavigationActionPolicy::Allow, "only-https", 1},
      {"http://a.example/ok", NavigationActionPolicy::Cancel, "none", 0},
      {"sms:1?note", NavigationActionPolicy::Cancel, "app", 1},
      {"merovaostan://x", NavigationActionPolicy::Cancel, "app", 0},
  };
  for (const auto& c : cases) {
    const auto out = protocol.decide(inputs(c.url));
    EXPECT_EQ(out.policy, c.policy) << c.url;
    EXPECT_EQ(out.rule, c.rule) << c.url;
    ASSERT_EQ(out.steps.size(), c.steps) << c.url;
    for (const auto& step : out.steps) EXPECT_EQ(step.row, "note") << c.url;
  }
}

}  // namespace
