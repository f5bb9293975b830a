/*
 * Turns the outcome of a reading into console output and an exit status.
 */
#include "platform/settings/Report.h"

#include <cstdio>

namespace platform::settings {

std::optional<int> report(const Outcome& outcome, const Program& program) {
  switch (outcome.kind) {
    case Outcome::Kind::Help: std::fputs(outcome.message.c_str(), stdout); return 0;
    case Outcome::Kind::Error:
      std::fprintf(stderr, "%s: %s\n", program.name.c_str(), outcome.message.c_str());
      return 2;
    case Outcome::Kind::Run:
    case Outcome::Kind::Version: break;
  }
  // Version prints nothing here and gives nullopt just as Run does; outcome.kind tells them apart.
  return std::nullopt;
}

}  // namespace platform::settings
