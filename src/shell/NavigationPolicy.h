#pragma once
// The main web view's navigation policy: a pure function of the address
// the engine asked about, the frame it targets and the state the rules
// read. The rules are an ordered table; the first whose test holds decides,
// and its name goes with the decision into the log and the trace.
#include <optional>
#include <string>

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
};

// What the shell does besides allowing or cancelling.
enum class NavigationCommandKind { None, OpenOutside, RunURLCommand, Logout, LoadHome };

struct NavigationCommand {
  NavigationCommandKind kind = NavigationCommandKind::None;
  std::string argument;  // the address to open, or the URL command's name
  bool operator==(const NavigationCommand&) const = default;
};

struct NavigationOutcome {
  platform::web::NavigationActionPolicy policy = platform::web::NavigationActionPolicy::Cancel;
  std::string rule;
  NavigationCommand command;
  bool operator==(const NavigationOutcome&) const = default;
};

NavigationOutcome decideNavigation(const NavigationInputs& in);

}  // namespace shell
