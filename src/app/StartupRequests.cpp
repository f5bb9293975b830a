/*
 * Builds the startup requests from one set of site settings; a request that cannot be formed is
 * left out, so the list may be empty.
 */
#include "app/StartupRequests.h"

#include "app/IntroViewController.h"
#include "app/VersionManager.h"
#include "core/globalInfo.h"

std::vector<platform::http::Request> startupRequests() {
  const globalInfo info;
  std::vector<platform::http::Request> requests;
  if (auto splash = splashInfoRequest(info)) requests.push_back(std::move(*splash));
  if (auto version = versionRequest(info)) requests.push_back(std::move(*version));
  return requests;
}
