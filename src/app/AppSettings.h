#pragma once
// The app's settings, each declared once: flag, variable, file key, check,
// default, help and the field it fills (docs/contributing.md, "Add a setting").
#include <string>

#include "platform/settings/Program.h"
#include "platform/settings/Registry.h"

struct AppConfiguration;

// The defaults that depend on the desktop the app runs on.
struct FolderDefaults {
  std::string container;   // $XDG_DATA_HOME/merova-shop
  std::string keychain;    // $XDG_DATA_HOME/merova-keychain
  std::string resources;   // the compiled-in bundle folder
  std::string configFile;  // $XDG_CONFIG_HOME/merova-shop/config.ini
};

// Every setting of the app; each fills its field of `into`, which must
// outlive the registry.
platform::settings::Registry appSettings(AppConfiguration& into, const FolderDefaults& defaults);

// The app in --help: its names, notes and exit statuses.
platform::settings::Program appProgram();
