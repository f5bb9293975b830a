#pragma once
// The app's settings: compiled-in defaults, then the config file, then
// environment variables, then command-line flags, each overriding the last.
// One declaration per setting (flag, variable, file key, check, help) in
// Configuration.cpp; the environment is the process's own.
#include <string>
#include <vector>

#include "core/Settings.h"
#include "platform/composition/PlatformOptions.h"

struct AppConfiguration {
  SiteSettings site;
  platform::PlatformOptions platform;
  std::string configFile;  // the file read, "" when none
  std::string pushServiceUrl;  // "" for the store's own
  // Addresses given after the flags (the desktop's scheme handler), in order.
  std::vector<std::string> addresses;
};

struct ConfigurationOutcome {
  enum class Kind { Run, Help, Version, Error } kind = Kind::Run;
  AppConfiguration configuration;
  // The error for Kind::Error (one line); the whole text for Kind::Help.
  std::string message;
};

struct ConfigurationSources {
  std::vector<std::string> args;  // without the program name
  std::string resourcesDir;       // the compiled-in bundle folder
};

// Never throws. A config file is read only when it is a regular file no
// larger than kMaxConfigFileBytes; a missing default file is no file.
ConfigurationOutcome parseConfiguration(const ConfigurationSources& sources);

inline constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;
