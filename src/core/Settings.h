#pragma once
// The site settings the app is built around, set once by the process entry.
#include <string>
#include <vector>

#include "platform/URL.h"

struct SiteSettings {
  // The store base address: an https origin without a trailing slash.
  std::string baseUrl = "https://127.0.0.1:8443";
  // Where the App Store shows an app's page; ends in "/app/".
  std::string appStorePrefix = "https://apps.apple.com/kr/app/";
};

const SiteSettings& siteSettings();
void setSiteSettings(SiteSettings settings);

// Whether the address is a page of the store: its origin is the base address's, exactly.
bool isStoreAddress(const platform::URL& url);
