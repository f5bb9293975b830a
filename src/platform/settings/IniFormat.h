#pragma once
// The config file's format: INI, read by CLI11, with two differences.
#include <CLI/CLI.hpp>

namespace platform::settings {

// Sections only group keys for the reader's eye: every key is a setting of
// the one program, whichever section it stands in. A value is one string,
// commas and spaces included: each setting splits its own.
class FlatIni : public CLI::ConfigINI {
 public:
  FlatIni();
  std::vector<CLI::ConfigItem> from_config(std::istream& input) const override;
};

}  // namespace platform::settings
