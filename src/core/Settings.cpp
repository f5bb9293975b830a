/*
 * Keeps the process's settings in unlocked globals; siteSettings hands out a reference, so a later
 * set shows through it.
 */
#include "core/Settings.h"

namespace {
SiteSettings current;
std::string pushService;
}

const SiteSettings& siteSettings() { return current; }
void setSiteSettings(SiteSettings settings) { current = std::move(settings); }

void setPushServiceUrl(std::string url) { pushService = std::move(url); }
std::string pushServiceUrl() { return pushService.empty() ? current.baseUrl + "/pushapi/v1" : pushService; }
