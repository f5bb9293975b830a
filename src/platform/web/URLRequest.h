#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/URL.h"

namespace platform::web {

enum class CachePolicy { UseProtocolCachePolicy, ReloadIgnoringLocalCache };

// A page request. Headers keep their order; adding a name twice sends it twice.
struct URLRequest {
  explicit URLRequest(URL u) : url(std::move(u)) {}
  URL url;
  CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
  double timeoutSeconds = 60;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string method = "GET";

  void addValue(const std::string& value, const std::string& header) { headers.emplace_back(header, value); }
};

}  // namespace platform::web
