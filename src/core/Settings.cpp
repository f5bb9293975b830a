#include "core/Settings.h"

namespace {
SiteSettings current;
std::string pushService;
}

const SiteSettings& siteSettings() { return current; }
void setSiteSettings(SiteSettings settings) { current = std::move(settings); }

bool isStoreAddress(const platform::URL& url) {
  const auto base = platform::URL::parse(current.baseUrl);
  const auto origin = url.origin();
  return base && origin && base->origin() == origin;
}
void setPushServiceUrl(std::string url) { pushService = std::move(url); }
std::string pushServiceUrl() { return pushService.empty() ? current.baseUrl + "/pushapi/v1" : pushService; }
