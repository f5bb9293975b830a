#pragma once
// Reads a program's settings from its three sources through CLI11: flags
// win over environment variables, which win over the config file, which
// wins over the defaults.
#include <string>
#include <vector>

#include "platform/settings/Program.h"
#include "platform/settings/Registry.h"

namespace platform::settings {

struct Outcome {
  enum class Kind { Run, Help, Version, Error } kind = Kind::Run;
  // One line for Kind::Error; the whole text for Kind::Help.
  std::string message;
  // The config file read, "" when none was.
  std::string configFile;
};

// Reads `args` (without the program's name), the process's environment and
// the program's config file, if it has one. Only when every value of every
// source was accepted, and the run goes on (Kind::Run), are the settings'
// fields filled: each with its value, or its default. Never throws.
Outcome read(const Registry& registry, const Program& program, const std::vector<std::string>& args);

}  // namespace platform::settings
