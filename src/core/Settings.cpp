#include "core/Settings.h"

namespace {
SiteSettings current;
}

const SiteSettings& siteSettings() { return current; }
void setSiteSettings(SiteSettings settings) { current = std::move(settings); }
