/*
 * Checks decideNavigation from its inputs alone, with no app or web view running. Each outcome has
 * three parts: the policy for the engine, the name of the deciding rule, and the commands the
 * caller has to run. The rules are tried in order and the first match ends the walk, except for
 * the logout step, which adds a command and lets the later rules go on. The committed page then
 * sets how far a command may reach: away from the store's origin, URL commands are refused and
 * outside opens are limited to web schemes.
 */
#include "shell/NavigationPolicy.h"

#include <gtest/gtest.h>

namespace {

using platform::OutsideSchemes;
using platform::URL;
using platform::web::Frame;
using platform::web::NavigationActionPolicy;
using shell::NavigationCommand;
using Kind = shell::NavigationCommandKind;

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

// The command expected for an address that leaves the app. Listed is the default because the main
// table runs with the store shown.
NavigationCommand open(const char* address, OutsideSchemes schemes = OutsideSchemes::Listed) {
  return {Kind::OpenOutside, address, schemes};
}
const NavigationCommand kLogout{Kind::Logout, {}, OutsideSchemes::WebOnly};
const NavigationCommand kHome{Kind::LoadHome, {}, OutsideSchemes::WebOnly};

// Every rule, in order, with the cases where an earlier rule must win.
TEST(NavigationPolicy, TheFirstMatchingRuleDecidesNamesItselfAndSaysWhatToRun) {
  const auto allow = NavigationActionPolicy::Allow, cancel = NavigationActionPolicy::Cancel;
  struct Case {
    const char* url;
    NavigationActionPolicy policy;
    const char* rule;
    std::vector<NavigationCommand> commands;
  } cases[] = {
      // 1: App Store prefix, desktop pages, "open in the browser".
      {"https://apps.apple.com/kr/app/merova/id1", cancel, "outside-page", {open("https://apps.apple.com/kr/app/merova/id1")}},
      {"https://127.0.0.1:8443/p?uiel=Desktop", cancel, "outside-page", {open("https://127.0.0.1:8443/p?uiel=Desktop")}},
      {"https://news.example/a?outbrws=Y", cancel, "outside-page", {open("https://news.example/a?outbrws=Y")}},
      // ... before the app's own scheme: never a command.
      {"merovaostan://setUID?outbrws=Y", cancel, "outside-page", {open("merovaostan://setUID?outbrws=Y")}},
      // ... and before the logout step: it does not run.
      {"https://127.0.0.1:8443/logout/success?outbrws=Y", cancel, "outside-page",
       {open("https://127.0.0.1:8443/logout/success?outbrws=Y")}},
      // Case-sensitive marker tests.
      {"https://127.0.0.1:8443/p?OUTBRWS=Y", allow, "web", {}},
      {"https://127.0.0.1:8443/p?uiel=desktop", allow, "web", {}},
      // 2: the external marker, every occurrence removed.
      {"https://127.0.0.1:8443/go?to=merovaostan.external:https://news.example/x", cancel, "external-marker",
       {open("https://127.0.0.1:8443/go?to=https://news.example/x")}},
      {"merovaostan.external:https://news.example/x", cancel, "external-marker", {open("https://news.example/x")}},
      {"merovaostan.external:merovaostan.external:https://n.example/", cancel, "external-marker",
       {open("https://n.example/")}},
      {"merovaostan.external:", cancel, "external-marker", {open("")}},
      // 3: URL commands by host, exact; query and path not looked at.
      {"merovaostan://setUID", cancel, "url-command", {{Kind::RunURLCommand, "setUID"}}},
      {"merovaostan://loginAppleID?state=1", cancel, "url-command", {{Kind::RunURLCommand, "loginAppleID"}}},
      {"merovaostan://LoginAppleID?state=1", cancel, "url-command", {{Kind::RunURLCommand, "LoginAppleID"}}},
      {"merovaostan://showPushSettingView/x/y", cancel, "url-command", {{Kind::RunURLCommand, "showPushSettingView"}}},
      {"merovaostan:", cancel, "url-command", {{Kind::RunURLCommand, ""}}},
      // ... before the logout step and the cn-app marker.
      {"merovaostan://setUID/logout/success", cancel, "url-command", {{Kind::RunURLCommand, "setUID"}}},
      {"merovaostan://goToCnApp", cancel, "url-command", {{Kind::RunURLCommand, "goToCnApp"}}},
      // 4: the logout step runs and the rules go on.
      {"https://127.0.0.1:8443/member/logout/success", allow, "web", {kLogout}},
      {"https://127.0.0.1:8443/logout/success?goToCnApp", cancel, "cn-app",
       {kLogout, {Kind::GoToCnApp, {}, OutsideSchemes::Listed}}},
      {"tel:0212345678;logout/success", cancel, "other-scheme", {kLogout, open("tel:0212345678;logout/success")}},
      // 5: exactly the legacy home address.
      {"https://127.0.0.1:8443/estore/kr/ko/?uiel=Mobile", cancel, "legacy-home", {kHome}},
      {"https://127.0.0.1:8443/estore/kr/ko/?uiel=Mobile&x=1", allow, "web", {}},
      {"https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile", allow, "web", {}},
      {"https://127.0.0.1:9443/estore/kr/ko/?uiel=Mobile", allow, "web", {}},
      // 6: the sibling app.
      {"https://127.0.0.1:8443/cn?goToCnApp", cancel, "cn-app", {{Kind::GoToCnApp, {}, OutsideSchemes::Listed}}},
      // 7: web addresses.
      {"https://127.0.0.1:8443/estore/kr/ko/product/1", allow, "web", {}},
      {"http://shop.example/", allow, "web", {}},
      {"HTTPS://127.0.0.1:8443/y", allow, "web", {}},
      // 8: anything else goes outside.
      {"tel:0212345678", cancel, "other-scheme", {open("tel:0212345678")}},
      {"mailto:help@merova.example", cancel, "other-scheme", {open("mailto:help@merova.example")}},
      {"file:///etc/passwd", cancel, "other-scheme", {open("file:///etc/passwd")}},
      {"about:blank", cancel, "other-scheme", {open("about:blank")}},
      {"httpx://127.0.0.1/", cancel, "other-scheme", {open("httpx://127.0.0.1/")}},
  };
  for (const auto& c : cases) {
    // Each row runs with the defaults of inputs(); the tests below vary the flag, the committed
    // page and the frame.
    const auto out = shell::decideNavigation(inputs(c.url));
    EXPECT_EQ(out.policy, c.policy) << c.url;
    EXPECT_EQ(out.rule, c.rule) << c.url;
    EXPECT_EQ(out.commands, c.commands) << c.url;
  }
}

// Only the exact text "Y" stops the step. Absent, empty, "y" and "YES" all count as not yet
// handled.
TEST(NavigationPolicy, TheLogoutStepRunsUnlessTheFlagIsY) {
  const char* url = "https://127.0.0.1:8443/logout/success";
  struct Case {
    const char* flag;
    bool runs;
  } cases[] = {{"N", true}, {nullptr, true}, {"", true}, {"y", true}, {"YES", true}, {"Y", false}};
  for (const auto& c : cases) {
    const auto out = shell::decideNavigation(inputs(url, Shown::Store, c.flag));
    // The flag governs the extra command and not the page, which loads either way.
    EXPECT_EQ(out.policy, NavigationActionPolicy::Allow) << (c.flag ? c.flag : "(absent)");
    EXPECT_EQ(out.commands.size(), c.runs ? 1u : 0u) << (c.flag ? c.flag : "(absent)");
  }
}

// Away from the store an own-scheme address is still cancelled by the same rule, but its command
// turns into RefusedCommand. An outside open is still issued, even for tel:1, and carries WebOnly.
TEST(NavigationPolicy, CommandsAndOtherSchemesCountOnlyWhileTheStoreIsShown) {
  for (Shown shown : {Shown::Foreign, Shown::Nothing}) {
    auto out = shell::decideNavigation(inputs("merovaostan://setUID", shown));
    EXPECT_EQ(out.policy, NavigationActionPolicy::Cancel);
    EXPECT_EQ(out.rule, "url-command");
    ASSERT_EQ(out.commands.size(), 1u);
    EXPECT_EQ(out.commands[0].kind, Kind::RefusedCommand);
    // Outside opens ask for web schemes only.
    for (const char* url : {"tel:1", "https://127.0.0.1:8443/?outbrws=Y", "https://a.example/?goToCnApp"}) {
      out = shell::decideNavigation(inputs(url, shown));
      ASSERT_EQ(out.commands.size(), 1u) << url;
      EXPECT_EQ(out.commands[0].schemes, OutsideSchemes::WebOnly) << url;
    }
  }
  // The store's page on another port is another origin.
  auto in = inputs("merovaostan://setUID");
  // Host and port equal those of kBase here; the scheme alone, http against https, makes it
  // another origin.
  in.committed = URL::parse("http://127.0.0.1:8443/");
  EXPECT_EQ(shell::decideNavigation(in).commands.at(0).kind, Kind::RefusedCommand);
}

// The engine does not say which frame started a navigation inside a store
// page, so a foreign frame's command counts as the store's own: the known limit.
TEST(NavigationPolicy, KnownLimitAForeignFrameInsideAStorePageCountsAsTheStore) {
  // None of these target frames changes the result, because the decision rests on the committed
  // page.
  for (Frame frame : {Frame::Sub, Frame::Unknown, Frame::NewWindow}) {
    auto in = inputs("merovaostan://setUID");
    in.targetFrame = frame;
    EXPECT_EQ(shell::decideNavigation(in).commands.at(0).kind, Kind::RunURLCommand) << platform::web::name(frame);
  }
}

// Each string starts with the empty string, so a bare prefix test would send this store page out
// as "outside-page".
TEST(NavigationPolicy, AnEmptyAppStorePrefixMatchesNothing) {
  auto in = inputs("https://127.0.0.1:8443/a");
  in.appStorePrefix = "";
  EXPECT_EQ(shell::decideNavigation(in).rule, "web");
}

}  // namespace
