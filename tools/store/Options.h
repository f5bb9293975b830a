#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace merova::store {

inline constexpr std::uint16_t kDefaultPort = 8443;

struct Options {
  std::uint16_t port = kDefaultPort;  // 0: let the system pick a free port
  std::string dataDir;                // empty: the default data directory
  std::size_t logLimit = 1000;        // requests /admin/requests keeps
  bool help = false;
};

struct ParsedOptions {
  std::optional<Options> options;  // unset when error is set
  std::string error;
};

// Flags first, then the environment (MEROVA_STORE_PORT, ...) for flags not given.
ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText();

// $XDG_DATA_HOME/merova-store, falling back to ~/.local/share/merova-store.
std::string defaultDataDir();

}  // namespace merova::store
