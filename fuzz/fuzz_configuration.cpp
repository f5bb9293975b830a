// The config file and the flags are typed by people. The input is the file's
// text, then a NUL, then one flag per line.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "app/Configuration.h"

namespace {
// One file, rewritten for every input: the reader only takes real files.
const std::string& configPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/merova-fuzz-XXXXXX";
    return std::string(mkdtemp(dir)) + "/config.ini";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  std::ofstream(configPath(), std::ios::binary | std::ios::trunc) << input.substr(0, split);
  ConfigurationSources s;
  s.args = {"--config", configPath()};
  if (split != std::string::npos) {
    std::string rest = input.substr(split + 1), arg;
    for (char c : rest) {
      if (c == '\n') s.args.push_back(std::move(arg)), arg.clear();
      else arg += c;
    }
    if (!arg.empty()) s.args.push_back(arg);
  }
  (void)parseConfiguration(s);
  return 0;
}
