/*
 * Serves the admin routes, which show or clear the request log and show or change the settings,
 * and holds the check that decides whether a request may reach them. The handlers do no such check
 * themselves, so refuseAdminRequest, given the list from ownOrigins, has to run first; nullopt
 * from it means the request may go on.
 */
#include "AdminApi.h"

#include "Http.h"

#include <glib.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace merova::store {

namespace {

bool sameName(const std::string& a, const char* b) { return g_ascii_strcasecmp(a.c_str(), b) == 0; }

bool carriesBody(const Request& request) {
  return !request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
}

}  // namespace

// The handlers keep references to log and settings, so both must outlive the router.
void addAdminRoutes(Router& router, RequestLog& log, Settings& settings) {
  router.add("GET", "/admin/requests", [&log](const Request&) { return jsonResponse(200, log.toJson()); });

  router.add("DELETE", "/admin/requests", [&log](const Request&) {
    log.clear();
    return emptyResponse(204);
  });

  router.add("GET", "/admin/settings",
             [&settings](const Request&) { return jsonResponse(200, settingsToJson(settings)); });

  router.add("POST", "/admin/settings", [&settings](const Request& request) {
    if (auto problem = applySettings(settings, request.body)) return jsonError(400, *problem);
    return jsonResponse(200, settingsToJson(settings));
  });
}

std::vector<std::string> ownOrigins(std::uint16_t port) {
  // Browsers leave the default HTTPS port out of Origin, so 443 adds nothing while 8443 adds
  // ":8443".
  const std::string suffix = port == 443 ? "" : ":" + std::to_string(port);
  return {"https://127.0.0.1" + suffix, "https://localhost" + suffix};
}

bool isJsonContentType(std::string_view value) {
  const std::string_view type = trim(value.substr(0, value.find(';')));
  constexpr std::string_view json = "application/json";
  // The sizes are compared first because std::equal reads as many characters from json as type
  // has.
  return type.size() == json.size() &&
         std::equal(type.begin(), type.end(), json.begin(), [](char a, char b) { return g_ascii_tolower(a) == b; });
}

std::optional<Response> refuseAdminRequest(const Request& request, const std::vector<std::string>& ownOrigins) {
  // A page of another site can make the browser send a "simple" POST (text/plain, a form)
  // here without asking first; its Origin gives it away, and the JSON type rules it out.
  int contentTypes = 0;
  bool json = false;
  for (const auto& [name, value] : request.headers) {
    if (sameName(name, "Origin") && std::find(ownOrigins.begin(), ownOrigins.end(), value) == ownOrigins.end())
      return jsonError(403, "admin requests from another origin are refused");
    if (sameName(name, "Content-Type")) {
      ++contentTypes;
      json = isJsonContentType(value);
    }
  }
  // json reflects only the last Content-Type seen, so the count must be exactly one. An empty POST
  // needs the header too; a DELETE without a body does not.
  if (carriesBody(request) && (contentTypes != 1 || !json))
    return jsonError(415, "admin requests with a body must be Content-Type: application/json");
  return std::nullopt;
}

}  // namespace merova::store
