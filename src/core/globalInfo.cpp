/*
 * Builds the endpoint table from the base address setting at construction, so the setting must be
 * in place first; a later change reaches only instances made after it. Lookups match keys exactly,
 * including case.
 */
#include "core/globalInfo.h"

#include "core/Settings.h"

globalInfo::globalInfo()
    : domains_(siteSettings().baseUrl), apiDomain2_(siteSettings().baseUrl), cookieDomain_(siteSettings().baseUrl) {
  // Base text + path, with no separator, encoding or normalisation.
  tabUrl_ = {
      {"home", domains_ + "/estore/kr/ko?uiel=Mobile&isAppConnect=Y"},
      {"logout", domains_ + "/estore/kr/ko/logout?isWithdraw=true&isAppConnect=Y"},
      {"getAppVersion", apiDomain2_ + "/estore/kr/ko/getAppVersion"},
  };
}

std::optional<std::string> globalInfo::endpoint(const std::string& key) const {
  auto it = tabUrl_.find(key);
  if (it == tabUrl_.end()) return std::nullopt;
  return it->second;
}
