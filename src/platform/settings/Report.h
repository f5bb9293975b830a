#pragma once
// The end of reading for a program's main that needs nothing more.
#include <optional>

#include "platform/settings/Program.h"
#include "platform/settings/Reader.h"

namespace platform::settings {

// Prints --help on stdout, or the error as one line on stderr ("name:
// why"), and returns the exit status for it: 0 or 2. nullopt: the program
// goes on (Run or Version).
std::optional<int> report(const Outcome& outcome, const Program& program);

}  // namespace platform::settings
