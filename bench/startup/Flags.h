#pragma once
// What the two benchmark programs share of their settings: the WIDTHxHEIGHT
// screen size both take, read like every other setting (platform/settings).
#include <optional>
#include <string>

#include "platform/settings/Checks.h"
#include "platform/settings/Fills.h"
#include "platform/settings/Numbers.h"
#include "platform/settings/Report.h"

// Whole points from 1 to 4096 on each side, read as the app reads its screen.
inline bool parseScreen(const std::string& text, int& width, int& height) {
  const auto size = platform::settings::parseDimensions(text, 4096);
  if (!size || size->first != static_cast<int>(size->first) || size->second != static_cast<int>(size->second))
    return false;
  width = static_cast<int>(size->first);
  height = static_cast<int>(size->second);
  return true;
}

// --screen WxH into width and height.
inline platform::settings::Setting screenSetting(int& width, int& height) {
  return {.flag = "--screen",
          .type = "WxH",
          .defaultValue = std::to_string(width) + "x" + std::to_string(height),
          .help = "window size in points, the same for both programs",
          .check = [](const std::string& s) -> std::string {
            int w = 0, h = 0;
            return parseScreen(s, w, h) ? "" : "must be WIDTHxHEIGHT, got \"" + s + "\"";
          },
          .fill = [&width, &height](const std::string& s) { parseScreen(s, width, height); }};
}

// Reads the flags; nullopt to go on, else the exit status: 0 after --help
// (printed on stdout), 2 after a bad flag (one line on stderr).
inline std::optional<int> readFlags(const platform::settings::Registry& settings,
                                    const platform::settings::Program& program, int argc, char** argv) {
  return platform::settings::report(
      platform::settings::read(settings, program, std::vector<std::string>(argv + 1, argv + argc)), program);
}
