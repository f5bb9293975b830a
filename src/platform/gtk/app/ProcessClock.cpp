#include "platform/gtk/app/ProcessClock.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace platform::gtk {
namespace {

double bootMs() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Field 22 of /proc/self/stat: start time in clock ticks since boot (the
// same base as CLOCK_BOOTTIME), so only as fine as one tick (10 ms).
std::optional<double> processStartBootMs() {
  std::ifstream in("/proc/self/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name may hold spaces and parentheses; fields follow the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return std::nullopt;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  if (end == field.c_str()) return std::nullopt;
  return value * 1000.0 / static_cast<double>(ticks);
}

}  // namespace

ProcessClock::ProcessClock() {
  const double now = bootMs();
  const auto start = processStartBootMs();
  // A start in the future or far in the past means a clock we do not understand.
  startBootMs_ = start && *start <= now && now - *start < 60'000 ? *start : now;
}

double ProcessClock::sinceStartMs() const { return bootMs() - startBootMs_; }

}  // namespace platform::gtk
