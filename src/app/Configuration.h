#pragma once
// The app's settings: compiled-in defaults, then the config file, then
// environment variables, then command-line flags, each overriding the last.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "platform/PlatformOptions.h"

struct AppConfiguration {
  SiteSettings site;
  platform::PlatformOptions platform;
  std::string configFile;  // the file read, "" when none
  std::string pushServiceUrl;  // "" for the store's own
};

struct ConfigurationOutcome {
  enum class Kind { Run, Help, Version, Error } kind = Kind::Run;
  AppConfiguration configuration;
  std::string message;  // the error, for Kind::Error
};

struct ConfigurationSources {
  std::vector<std::string> args;              // without the program name
  std::map<std::string, std::string> env;     // the process environment
  // Reads a config file; nullopt when it does not exist.
  std::optional<std::string> (*readFile)(const std::string& path) = nullptr;
  std::string resourcesDir;                   // the compiled-in bundle folder
};

ConfigurationOutcome parseConfiguration(const ConfigurationSources& sources);
std::string helpText();
