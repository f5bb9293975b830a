#pragma once
// The site settings the app is built around, set once by the process entry.
#include <cstddef>
#include <string>
#include <vector>

struct SiteSettings {
  // The store base address: an https origin without a trailing slash.
  std::string baseUrl = "https://127.0.0.1:8443";
  // Where the App Store shows an app's page; ends in "/app/".
  std::string appStorePrefix = "https://apps.apple.com/kr/app/";
  // How long the start waits for each of the store's answers before the
  // main screen (splash information, version), in seconds.
  double startupRequestTimeout = 10;
  // The splash artwork download: its time-out in seconds and its largest body.
  double splashDownloadTimeout = 10;
  std::size_t splashDownloadLimit = 10 * 1024 * 1024;
  // A failed main-frame load with nothing of the store on screen shows the
  // offline card, which tries again by itself; off leaves the window blank.
  bool offlinePage = true;
};

const SiteSettings& siteSettings();
void setSiteSettings(SiteSettings settings);

// The push-messaging service's address; "" (the default) means the store's
// own service under /pushapi/v1 of the base address.
void setPushServiceUrl(std::string url);
std::string pushServiceUrl();
