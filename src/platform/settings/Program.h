#pragma once
// What the reader needs to know of a program besides its settings: its
// names in --help, its exit statuses, where its config file comes from.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/settings/Setting.h"

namespace platform::settings {

struct ExitStatus {
  int code;
  std::string meaning{};
};

struct Program {
  std::string name{};     // "merova-shop", in the usage line
  std::string summary{};  // the first line of --help
  // --help's text after the settings, before the exit statuses.
  std::string notes{};
  std::vector<ExitStatus> exitStatuses{};
  // The setting that names the config file; "" for a program without one.
  // Its default is the file read when the flag is not given, and then a
  // missing file is no file.
  std::string configFileFlag{};
  // --version's help; "" for a program without --version.
  std::string versionHelp{};
  // The help flag's own help; "" keeps CLI11's.
  std::string helpFlagHelp{};
  std::size_t helpColumnWidth = 30;
  // Checked on every value from every source, before the setting's own check.
  Check everyValue{};
  // Added to an error in a flag or a variable: " (see --help)".
  std::string errorHint{};
};

// The end of --help: the program's notes, then its exit statuses.
std::string helpFooter(const Program& program);

}  // namespace platform::settings
