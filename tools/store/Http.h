#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace merova::store {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request as the route handlers see it, independent of libsoup.
struct Request {
  std::string method;
  std::string path;   // as sent, still percent-encoded
  std::string query;  // as sent, without '?'; empty when absent
  HeaderList headers;
  std::string body;
  std::map<std::string, std::string> params;  // captures from the route pattern, decoded
};

struct Response {
  unsigned status = 200;
  std::string contentType;  // empty: no body
  std::string body;
  HeaderList headers;
  // Sent this long after the request came, without holding up other connections.
  unsigned delayMs = 0;
};

Response htmlResponse(unsigned status, std::string html);
Response jsonResponse(unsigned status, const nlohmann::json& value);
Response jsonError(unsigned status, std::string_view message);
Response emptyResponse(unsigned status);

bool isAdminPath(std::string_view path);

// A header value's part without the spaces and tabs around it.
std::string_view trim(std::string_view text);

}  // namespace merova::store
