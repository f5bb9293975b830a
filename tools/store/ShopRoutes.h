#pragma once

#include "Router.h"
#include "Settings.h"

namespace merova::store {

// The mobile shop pages under /estore/kr/ko.
void addShopRoutes(Router& router, const Settings& settings);

}  // namespace merova::store
