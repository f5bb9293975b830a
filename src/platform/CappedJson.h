#pragma once
// JSON from outside (servers, pages, the desktop): its size and nesting are
// checked before the parser sees it, since the parser recurses per level.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/Value.h"

namespace platform::json {

// The deepest nesting of arrays and objects, brackets inside strings not
// counted; counting stops once past `cap`.
int nestingDepth(std::string_view text, int cap);
// The parsed text, or nullopt when it is larger than maxBytes, nested
// deeper than maxDepth or not JSON.
std::optional<nlohmann::json> parseCapped(std::string_view text, std::size_t maxBytes, int maxDepth);
// The value as a property-list value; null has no such form, so null
// entries of arrays and objects are left out and a null alone is nullopt.
OptionalValue toValue(const nlohmann::json& j);

}  // namespace platform::json
