#pragma once
// The headless web view's cookie store: in memory, on the virtual clock.
// Simpler than the real thing: no public-suffix rules, and a persistent
// store lives as long as the headless process, not across launches.
#include <vector>

#include "platform/web/HTTPCookieStore.h"

namespace platform::headless {

class MemoryCookieStore : public web::HTTPCookieStore {
 public:
  void setCookie(const http::Cookie& cookie, std::function<void(Status)> completion) override;
  void getAllCookies(std::function<void(std::vector<http::Cookie>)> completion) override;

  // What a request to `url` would carry now, for the scripted engine and tests.
  std::vector<http::Cookie> cookiesForURL(const URL& url) const;

 private:
  std::vector<http::Cookie> cookies_;
};

}  // namespace platform::headless
