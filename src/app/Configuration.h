#pragma once
// The app's settings: compiled-in defaults, then the config file, then
// environment variables, then command-line flags, each overriding the last.
// Each setting is declared once, in AppSettings.cpp; the environment is the
// process's own.
#include <functional>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "platform/composition/PlatformOptions.h"
#include "platform/settings/ConfigFile.h"
#include "platform/settings/Reader.h"

struct AppConfiguration {
  SiteSettings site;
  platform::PlatformOptions platform;
  std::string configFile;      // the file read, "" when none
  std::string pushServiceUrl;  // "" for the store's own
  // Addresses given after the flags (the desktop's scheme handler), in order.
  std::vector<std::string> addresses;
};

struct ConfigurationOutcome {
  using Kind = platform::settings::Outcome::Kind;
  Kind kind = Kind::Run;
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
// `more` may declare settings besides the app's, read the same way.
ConfigurationOutcome parseConfiguration(const ConfigurationSources& sources,
                                        const std::function<void(platform::settings::Registry&)>& more = {});

using platform::settings::kMaxConfigFileBytes;
