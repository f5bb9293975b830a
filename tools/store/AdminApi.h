#pragma once

#include "RequestLog.h"
#include "Router.h"
#include "Settings.h"

namespace merova::store {

// JSON endpoints under /admin that tests use to inspect and steer the store.
void addAdminRoutes(Router& router, RequestLog& log, Settings& settings);

} // namespace merova::store
