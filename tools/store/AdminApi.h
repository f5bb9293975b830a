#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RequestLog.h"
#include "Router.h"
#include "Settings.h"

namespace merova::store {

// JSON endpoints under /admin that tests use to inspect and steer the store.
void addAdminRoutes(Router& router, RequestLog& log, Settings& settings);

// The origins the store's own pages have when it listens on `port`, as browsers write them.
std::vector<std::string> ownOrigins(std::uint16_t port);

// The refusal of an admin request a web page could have sent: one with an Origin other
// than the store's own (403), or a body that is not declared JSON (415). nullopt: go ahead.
std::optional<Response> refuseAdminRequest(const Request& request, const std::vector<std::string>& ownOrigins);

// True for "application/json", any case, with or without parameters.
bool isJsonContentType(std::string_view value);

}  // namespace merova::store
