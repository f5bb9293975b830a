#include "shell/NavigationPolicy.h"

#include <array>

namespace shell {
namespace {

using platform::web::NavigationActionPolicy;

bool isWeb(const NavigationInputs& in) { return in.url.scheme() == "http" || in.url.scheme() == "https"; }

struct Rule {
  const char* name;
  bool (*matches)(const NavigationInputs&);
  NavigationOutcome (*outcome)(const NavigationInputs&);
};

NavigationOutcome allow(const NavigationInputs&) { return {NavigationActionPolicy::Allow, {}, {}}; }
NavigationOutcome cancel(const NavigationInputs&) { return {NavigationActionPolicy::Cancel, {}, {}}; }

// In order; the first rule that matches decides. One line per rule.
constexpr std::array kRules{
    Rule{"web", isWeb, allow},
    Rule{"other-scheme", [](const NavigationInputs&) { return true; }, cancel},
};

}  // namespace

NavigationOutcome decideNavigation(const NavigationInputs& in) {
  for (const Rule& rule : kRules) {
    if (!rule.matches(in)) continue;
    NavigationOutcome out = rule.outcome(in);
    out.rule = rule.name;
    return out;
  }
  return {NavigationActionPolicy::Cancel, "none", {}};  // the last rule matches everything
}

}  // namespace shell
