#pragma once
// The shared HTTP cookie storage: the cookies the platform's HTTP client
// sends and receives. Its policy is to accept every cookie.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/URL.h"

namespace platform::http {

struct Cookie {
  std::string name, value;
  // A domain with a leading dot also matches its subdomains; without one,
  // only that host.
  std::string domain;
  std::string path = "/";
  // Absent: the cookie lasts for this process only and is not kept on disk.
  std::optional<std::chrono::system_clock::time_point> expires;
  bool secure = false;  // sent over https only
  bool httpOnly = false;
};

class CookieStorage {
 public:
  virtual ~CookieStorage() = default;
  // Adds the cookie, replacing one with the same name, domain and path. An
  // expiry in the past deletes that cookie. Fails for a cookie without a
  // name or a domain. Call from the main queue.
  virtual Status setCookie(const Cookie& cookie) = 0;
  // The unexpired cookies a request to `url` would carry.
  virtual std::vector<Cookie> cookiesForURL(const URL& url) = 0;
  // Every unexpired cookie stored.
  virtual std::vector<Cookie> allCookies() = 0;
};

// Whether a request to `url` at time `now` carries `cookie` (domain, path, secure, expiry).
bool cookieApplies(const Cookie& cookie, const URL& url, std::chrono::system_clock::time_point now);

}  // namespace platform::http
