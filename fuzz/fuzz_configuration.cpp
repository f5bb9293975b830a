// The config file and the flags are typed by people. The input is the file's
// text, then a NUL, then one flag per line.
#include <cstdint>
#include <string>

#include "ScratchFile.h"
#include "app/Configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string file = input.substr(0, split);
  ConfigurationSources s;
  s.args = {"--config", fuzz::writeScratch("config.ini", file)};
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
