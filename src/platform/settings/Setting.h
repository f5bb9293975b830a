#pragma once
// One setting of a program, declared once: where it comes from (flag,
// environment variable, config-file key), what it looks like in --help, the
// values it accepts and the field it fills. A Registry holds a program's
// settings and the Reader reads them; nothing else names a flag or variable.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::settings {

// Why a value is refused, in words that follow the flag ("--screen: must be
// ..."); "" when the value is accepted.
using Check = std::function<std::string(const std::string& value)>;

// Stores an accepted value in the field it stands for. It never sees a value
// its setting's checks refused.
using Fill = std::function<void(const std::string& value)>;

// How many values one use of the flag takes.
enum class Takes {
  Value,          // --trace FILE
  OptionalValue,  // --quit-after-load or --quit-after-load=SECONDS; alone it fills ""
  NoValue,        // a switch: filled with "true" when given
  Values,         // a positional list: filled once per value, in order
};

// The names and texts are views of text that outlives the registry (literals).
struct Setting {
  // "--base-url". Its config-file key is the same without the dashes
  // ("base-url = ..."). A name without dashes is a positional argument.
  std::string_view flag{};
  // The environment variable, "" for none.
  std::string_view variable{};
  // How --help shows the value: "URL", "WxH", "SECONDS".
  std::string_view type{};
  // The value used when no source gives one, as text, shown in --help; ""
  // leaves the field as it was.
  std::string defaultValue{};
  std::string_view help{};
  // Checked after the program's check of every value and after `choices`.
  Check check{};
  // The only values accepted, when not empty.
  std::vector<std::string> choices{};
  // Null for a setting the reader uses itself (the config file's name).
  Fill fill{};
  Takes takes = Takes::Value;
  // False for a setting of one run (--screenshot), never one of an
  // installation's file.
  bool inConfigFile = true;
  bool required = false;
  // Accepted but not listed in --help (how the desktop starts the app).
  bool hidden = false;
};

}  // namespace platform::settings
