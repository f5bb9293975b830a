/*
 * Keeps web view cookies in a vector and filters out expired ones on reading. The two calls with a
 * completion do their work at once and post only the completion to the main queue, while
 * cookiesForURL() returns directly.
 */
#include "platform/headless/web/MemoryCookieStore.h"

#include <algorithm>

#include "platform/Platform.h"

namespace platform::headless {

void MemoryCookieStore::setCookie(const http::Cookie& cookie, std::function<void(Status)> completion) {
  Status status;
  if (cookie.name.empty() || cookie.domain.empty()) {
    status = Error::url(url_error::BadURL, "a cookie needs a name and a domain");
  } else {
    // Removing the match first makes an expired cookie act as a deletion.
    std::erase_if(cookies_, [&](const http::Cookie& c) {
      return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (!cookie.expires || *cookie.expires > clock().now()) cookies_.push_back(cookie);
  }
  // The completion is posted on failure as well, so callers hear back in both cases, and not from
  // inside this call.
  mainQueue().post([completion = std::move(completion), status] {
    if (completion) completion(status);
  });
}

void MemoryCookieStore::getAllCookies(std::function<void(std::vector<http::Cookie>)> completion) {
  // The list is taken now, so a cookie set before the completion runs is not in it.
  std::vector<http::Cookie> live;
  const auto now = clock().now();
  for (const auto& c : cookies_)
    if (!c.expires || *c.expires > now) live.push_back(c);
  mainQueue().post([completion = std::move(completion), live = std::move(live)] {
    if (completion) completion(live);
  });
}

std::vector<http::Cookie> MemoryCookieStore::cookiesForURL(const URL& url) const {
  std::vector<http::Cookie> out;
  const auto now = clock().now();
  for (const auto& c : cookies_)
    if (http::cookieApplies(c, url, now)) out.push_back(c);
  return out;
}

}  // namespace platform::headless
