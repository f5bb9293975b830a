#include "AdminApi.h"

#include <nlohmann/json.hpp>

namespace merova::store {

void addAdminRoutes(Router& router, RequestLog& log, Settings& settings)
{
    router.add("GET", "/admin/requests", [&log](const Request&) { return jsonResponse(200, log.toJson()); });

    router.add("DELETE", "/admin/requests", [&log](const Request&) {
        log.clear();
        return emptyResponse(204);
    });

    router.add("GET", "/admin/settings",
               [&settings](const Request&) { return jsonResponse(200, settingsToJson(settings)); });

    router.add("POST", "/admin/settings", [&settings](const Request& request) {
        if (auto problem = applySettings(settings, request.body))
            return jsonError(400, *problem);
        return jsonResponse(200, settingsToJson(settings));
    });
}

} // namespace merova::store
