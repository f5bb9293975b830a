#pragma once
// Flag reading shared by the two benchmark programs: CLI11, as the app uses,
// plus the WIDTHxHEIGHT screen size both take.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>

// Whole points from 1 to 4096 on each side.
inline bool parseScreen(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != x && (text[i] < '0' || text[i] > '9')) return false;
  if (x > 4 || text.size() - x - 1 > 4) return false;
  const int w = std::stoi(text.substr(0, x)), h = std::stoi(text.substr(x + 1));
  if (w < 1 || w > 4096 || h < 1 || h > 4096) return false;
  width = w;
  height = h;
  return true;
}

// --screen WxH into width and height.
inline CLI::Option* addScreenOption(CLI::App& app, int& width, int& height) {
  const std::string fallback = std::to_string(width) + "x" + std::to_string(height);
  return app
      .add_option_function<std::string>(
          "--screen", [&width, &height](const std::string& s) { parseScreen(s, width, height); },
          "window size in points, the same for both programs")
      ->type_name("WxH")
      ->default_str(fallback)
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            int w = 0, h = 0;
            return parseScreen(s, w, h) ? "" : "must be WIDTHxHEIGHT, got \"" + s + "\"";
          },
          ""));
}

// Reads the flags; nullopt to go on, else the exit status: 0 after --help
// (printed on stdout), 2 after a bad flag (one line on stderr).
inline std::optional<int> parseFlags(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s (see --help)\n", app.get_name().c_str(), e.what());
    return 2;
  }
}
