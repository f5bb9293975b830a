/*
 * Keeps the process-wide settings and matches origins against them; an address that does not parse
 * or has no origin never matches.
 */
#include "core/Settings.h"

namespace {
SiteSettings current;
}

const SiteSettings& siteSettings() { return current; }
void setSiteSettings(SiteSettings settings) { current = std::move(settings); }

bool isStoreAddress(const platform::URL& url) {
  const auto base = platform::URL::parse(current.baseUrl);
  const auto origin = url.origin();
  return base && origin && base->origin() == origin;
}
