#pragma once
// The main web view's navigation policy: a pure function of the address
// the engine asked about, the frame it targets and the state the rules
// read. The rules are an ordered table; the first whose test holds decides,
// and its name goes with the decision into the log and the trace.
#include <optional>
#include <string>
#include <vector>

#include "platform/OutsideOpenPolicy.h"
#include "platform/URL.h"
#include "platform/web/Navigation.h"

namespace shell {

// What a rule reads.
struct NavigationInputs {
  platform::URL url;  // as the engine serialised it
  platform::web::Frame targetFrame = platform::web::Frame::Unknown;
  std::optional<platform::URL> committed;  // the main frame's committed address
  std::string baseAddress;                 // the store's base address
  std::optional<std::string> logoutText;   // DF_IS_LOGOUT as text; nullopt when absent
  bool splashShown = false;                // the splash overlay still exists
  std::string appStorePrefix;              // where the App Store shows an app's page
};

// What the shell does besides allowing or cancelling.
enum class NavigationCommandKind {
  None,
  OpenOutside,     // argument: the address to hand to the desktop
  RunURLCommand,   // argument: the command's name (the address's host)
  RefusedCommand,  // a URL command while no store page is shown; argument: the address
  Logout,
  LoadHome,
  GoToCnApp,  // the sibling app, or the install alert when it is missing
};

struct NavigationCommand {
  NavigationCommandKind kind = NavigationCommandKind::None;
  std::string argument;
  // Which schemes may leave: every listed one only when a store page asked.
  platform::OutsideSchemes schemes = platform::OutsideSchemes::WebOnly;
  bool operator==(const NavigationCommand&) const = default;
};

struct NavigationOutcome {
  platform::web::NavigationActionPolicy policy = platform::web::NavigationActionPolicy::Cancel;
  std::string rule;
  // In the order they run, after the decision was given. The logout step
  // decides nothing, so it can come before the deciding rule's command.
  std::vector<NavigationCommand> commands;
  bool operator==(const NavigationOutcome&) const = default;
};

// The address whose store path the policy replaces by the home page.
std::string legacyHomeAddress(const std::string& baseAddress);

// Whether the main frame shows a page of the store's origin.
bool showsStorePage(const NavigationInputs& in);

NavigationOutcome decideNavigation(const NavigationInputs& in);

}  // namespace shell
