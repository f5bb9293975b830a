#pragma once

#include "Http.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace merova::store {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;
  HeaderList headers;
  std::map<std::string, std::string> cookies;
};

inline constexpr std::size_t kDefaultLogLimit = 1000;

// The latest store requests in arrival order, for tests to inspect via /admin/requests.
// Only the last `limit` are kept, so a long-running store does not grow without end.
class RequestLog {
 public:
  explicit RequestLog(std::size_t limit = kDefaultLogLimit);
  void record(const Request& request);
  void clear();
  const std::deque<RecordedRequest>& entries() const { return entries_; }
  std::size_t limit() const { return limit_; }
  nlohmann::json toJson() const;

 private:
  std::size_t limit_;
  std::deque<RecordedRequest> entries_;
};

// Cookie pairs from every Cookie header; the first occurrence of a name wins.
std::map<std::string, std::string> parseCookies(const HeaderList& headers);

}  // namespace merova::store
