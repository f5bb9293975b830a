/*
 * Reads typed values through object() without converting: a stored integer 1 is false to
 * boolean(), not true.
 */
#include "platform/UserDefaults.h"

namespace platform {

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto v = object(key);
  if (!v || !v->asString()) return std::nullopt;
  return *v->asString();
}

bool UserDefaults::boolean(const std::string& key) const {
  auto v = object(key);
  return v && v->asBool() && *v->asBool();
}

}  // namespace platform
