// The settings registry reads three sources typed by people: the command
// line, the environment and the config file. The input is the file's text,
// a NUL, one flag per line, a NUL, then NAME=VALUE lines for the app's
// variables (others are left alone: this process needs its own).
#include <stdlib.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ScratchFile.h"
#include "app/AppSettings.h"
#include "app/Configuration.h"
#include "app/SettingValues.h"
#include "platform/URL.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') out.push_back(std::move(line)), line.clear();
    else line += c;
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

const std::set<std::string>& appVariables() {
  static const std::set<std::string> names = [] {
    AppConfiguration into;
    std::set<std::string> all;
    const auto registry = appSettings(into, FolderDefaults{});
    for (const auto& s : registry.all())
      if (!s.variable.empty()) all.emplace(s.variable);
    return all;
  }();
  return names;
}

// Each value reader takes back the text it writes for what it read.
void checkValueReaders(const std::string& v) {
  using namespace setting_values;
  if (auto s = parseScreen(v)) {
    const auto again = parseScreen(screenText(*s));
    if (!again || screenText(*again) != screenText(*s)) __builtin_trap();
  }
  if (auto a = parseSafeArea(v)) {
    const auto again = parseSafeArea(safeAreaText(*a));
    if (!again || safeAreaText(*again) != safeAreaText(*a)) __builtin_trap();
  }
  if (auto h = parseHostPort(v)) {
    const auto again = parseHostPort(hostPortText(h->first, h->second));
    if (!again || *again != *h || h->second < 1 || h->second > 65535 || h->first.empty()) __builtin_trap();
  }
  if (auto schemes = parseSchemes(v)) {
    const auto again = parseSchemes(schemesText(*schemes));
    if (!again || *again != *schemes) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto a = input.find('\0'), b = a == std::string::npos ? a : input.find('\0', a + 1);
  const std::string file = input.substr(0, a);
  const std::string path = fuzz::writeScratch("config.ini", file);
  ConfigurationSources sources;
  sources.args = {"--config", path};
  if (a != std::string::npos)
    for (auto& arg : lines(input.substr(a + 1, b == std::string::npos ? b : b - a - 1))) sources.args.push_back(arg);
  std::vector<std::string> set;
  if (b != std::string::npos)
    for (const auto& line : lines(input.substr(b + 1))) {
      const auto eq = line.find('=');
      if (eq == std::string::npos || !appVariables().count(line.substr(0, eq))) continue;
      // A value with a NUL cannot reach the environment.
      const std::string value = line.substr(eq + 1);
      if (value.find('\0') != std::string::npos) continue;
      ::setenv(line.substr(0, eq).c_str(), value.c_str(), 1);
      set.push_back(line.substr(0, eq));
      checkValueReaders(value);
    }
  for (const auto& arg : sources.args) checkValueReaders(arg);

  const ConfigurationOutcome out = parseConfiguration(sources);
  for (const auto& name : set) ::unsetenv(name.c_str());
  using Kind = ConfigurationOutcome::Kind;
  if (out.kind == Kind::Error && (out.message.empty() || out.message.find('\n') != std::string::npos))
    __builtin_trap();  // one line, for the terminal
  if (out.kind == Kind::Help && out.message.empty()) __builtin_trap();
  if (out.kind == Kind::Run) {
    const auto& c = out.configuration;
    const auto base = platform::URL::parse(c.site.baseUrl);
    if (!base || base->scheme() != "https" || base->host().empty()) __builtin_trap();
    if (c.platform.containerDir.empty() || c.platform.keychainDir.empty() || c.platform.applicationId.empty())
      __builtin_trap();
  }
  return 0;
}
