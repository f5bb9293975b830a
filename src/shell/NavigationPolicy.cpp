/*
 * Decides what happens to a navigation by trying an ordered table of rules, each a test paired
 * with a function that builds the outcome. Nothing is carried out here: the outcome holds the
 * allow or cancel policy, the deciding rule's name and the commands for the caller to run. Whether
 * a store page is currently shown widens or narrows what some commands may do. One step, the
 * logout, adds a command without deciding, and its place among the rules matters.
 */
#include "shell/NavigationPolicy.h"

#include <array>

namespace shell {
namespace {

using platform::OutsideSchemes;
using platform::web::NavigationActionPolicy;
using Kind = NavigationCommandKind;

constexpr std::string_view kExternalMarker = "merovaostan.external:";

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The page now shown, not the address asked for, sets which schemes may be opened outside: the
// listed ones from a store page, web only from elsewhere.
OutsideSchemes schemesFor(const NavigationInputs& in) {
  return showsStorePage(in) ? OutsideSchemes::Listed : OutsideSchemes::WebOnly;
}

// One pass: erasing each marker in place would move the rest of the text once per marker.
std::string withoutMarker(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(kExternalMarker); at != std::string::npos; at = text.find(kExternalMarker, from)) {
    out.append(text, from, at - from);
    from = at + kExternalMarker.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

bool opensOutsidePage(const NavigationInputs& in) {
  const std::string s = in.url.absoluteString();
  // An empty prefix is found in any text, so without the emptiness test an unset prefix would send
  // every navigation outside.
  return (!in.appStorePrefix.empty() && contains(s, in.appStorePrefix)) || contains(s, "uiel=Desktop") ||
         contains(s, "outbrws=Y");
}
bool hasExternalMarker(const NavigationInputs& in) { return contains(in.url.absoluteString(), kExternalMarker); }
bool isOwnScheme(const NavigationInputs& in) { return in.url.scheme() == "merovaostan"; }
// The whole address must be equal; an extra parameter or fragment makes it an ordinary web address
// for the later rules.
bool isLegacyHome(const NavigationInputs& in) {
  return in.url.absoluteString() == legacyHomeAddress(in.baseAddress);
}
bool asksForCnApp(const NavigationInputs& in) { return contains(in.url.absoluteString(), "goToCnApp"); }
bool isWeb(const NavigationInputs& in) { return in.url.scheme() == "http" || in.url.scheme() == "https"; }
bool anything(const NavigationInputs&) { return true; }

NavigationOutcome cancelWith(NavigationCommand command) {
  return {NavigationActionPolicy::Cancel, {}, {std::move(command)}};
}

NavigationOutcome openSelf(const NavigationInputs& in) {
  return cancelWith({Kind::OpenOutside, in.url.absoluteString(), schemesFor(in)});
}
NavigationOutcome openRemainder(const NavigationInputs& in) {
  return cancelWith({Kind::OpenOutside, withoutMarker(in.url.absoluteString()), schemesFor(in)});
}
NavigationOutcome urlCommand(const NavigationInputs& in) {
  // A command address from any other page is cancelled and reported as refused, with the full
  // address, instead of being run.
  if (!showsStorePage(in)) return cancelWith({Kind::RefusedCommand, in.url.absoluteString()});
  return cancelWith({Kind::RunURLCommand, in.url.host()});
}
NavigationOutcome loadHome(const NavigationInputs&) { return cancelWith({Kind::LoadHome, {}}); }
NavigationOutcome cnApp(const NavigationInputs& in) { return cancelWith({Kind::GoToCnApp, {}, schemesFor(in)}); }
NavigationOutcome allow(const NavigationInputs&) { return {NavigationActionPolicy::Allow, {}, {}}; }

// Plain function pointers let the whole table be a compile-time constant. Both functions see the
// same inputs, and the name ends up in the outcome.
struct Rule {
  const char* name;
  bool (*matches)(const NavigationInputs&);
  NavigationOutcome (*outcome)(const NavigationInputs&);
};

// In order; the first rule that matches decides. One line per rule.
constexpr std::array kRules{
    Rule{"outside-page", opensOutsidePage, openSelf},
    Rule{"external-marker", hasExternalMarker, openRemainder},
    Rule{"url-command", isOwnScheme, urlCommand},
    // The logout step sits here: it runs for a matching address and lets the rules go on.
    Rule{"legacy-home", isLegacyHome, loadHome},
    Rule{"cn-app", asksForCnApp, cnApp},
    Rule{"web", isWeb, allow},
    Rule{"other-scheme", anything, openSelf},
};
// This is an index into kRules, so adding, removing or moving a rule among the first three means
// adjusting it.
constexpr size_t kLogoutBefore = 3;  // the logout step comes after the first three rules

bool runsLogoutStep(const NavigationInputs& in) {
  // An absent logoutText differs from "Y" too, so the step runs then as well.
  return contains(in.url.absoluteString(), "logout/success") && in.logoutText != std::optional<std::string>("Y");
}

}  // namespace

std::string legacyHomeAddress(const std::string& baseAddress) { return baseAddress + "/estore/kr/ko/?uiel=Mobile"; }

bool showsStorePage(const NavigationInputs& in) {
  auto base = platform::URL::parse(in.baseAddress);
  // With no committed page yet, or a base address that does not parse, the answer is no, which
  // selects the narrower treatment everywhere it is asked.
  return in.committed && base && in.committed->sameOrigin(*base);
}

NavigationOutcome decideNavigation(const NavigationInputs& in) {
  std::vector<NavigationCommand> before;
  for (size_t i = 0; i < kRules.size(); ++i) {
    // Reached only when the first three rules did not match, since a match returns at once. An
    // https address with "logout/success" thus collects Logout here and is then normally allowed
    // by the web rule.
    if (i == kLogoutBefore && runsLogoutStep(in)) before.push_back({Kind::Logout, {}});
    const Rule& rule = kRules[i];
    if (!rule.matches(in)) continue;
    NavigationOutcome out = rule.outcome(in);
    out.rule = rule.name;
    // Logout goes in front, so it comes before the command of the rule that decided.
    out.commands.insert(out.commands.begin(), before.begin(), before.end());
    return out;
  }
  return {NavigationActionPolicy::Cancel, "none", {}};  // the last rule matches everything
}

}  // namespace shell
