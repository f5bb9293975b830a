/*
 * Builds the response values that route handlers return, and holds two small text helpers for
 * header values and paths.
 */
#include "Http.h"

#include <nlohmann/json.hpp>

namespace merova::store {

Response htmlResponse(unsigned status, std::string html) {
  return Response{status, "text/html; charset=utf-8", std::move(html), {}};
}

Response jsonResponse(unsigned status, const nlohmann::json& value) {
  // Header values and paths come from clients; never let bad UTF-8 abort a response.
  return Response{status, "application/json", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}

// The message becomes the "error" member of an object, and the JSON serializer does the quoting.
Response jsonError(unsigned status, std::string_view message) {
  return jsonResponse(status, nlohmann::json{{"error", message}});
}

Response emptyResponse(unsigned status) { return Response{status, {}, {}, {}}; }

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t";
  const std::size_t first = text.find_first_not_of(space);
  // Text of blanks alone, or none at all, must leave here, since the length below needs a first
  // character.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool isAdminPath(std::string_view path) {
  constexpr std::string_view prefix = "/admin";
  // The character after the prefix decides: "/admin" and "/admin/requests" match, "/administrator"
  // does not.
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

}  // namespace merova::store
