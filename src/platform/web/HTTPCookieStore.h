#pragma once
// The cookie store of a web view's website data: the cookies its pages
// send and set. The persistent store keeps them across launches; the shared
// HTTP cookie storage of the HTTP client is a different store.
#include <functional>
#include <vector>

#include "platform/Result.h"
#include "platform/http/CookieStorage.h"
#include "platform/web/WebViewConfiguration.h"

namespace platform::web {

class HTTPCookieStore {
 public:
  virtual ~HTTPCookieStore() = default;
  // Stores the cookie, replacing one with the same name, domain and path;
  // an expiry in the past deletes it. The completion runs once, later, on
  // the main queue, with an error when the store refused the cookie.
  virtual void setCookie(const http::Cookie& cookie, std::function<void(Status)> completion) = 0;
  // Every unexpired cookie, later, on the main queue (empty when the store
  // cannot be read; that is logged).
  virtual void getAllCookies(std::function<void(std::vector<http::Cookie>)> completion) = 0;
};

// The store of the installed backend for web views of that data store.
HTTPCookieStore& httpCookieStore(WebsiteDataStore store);

}  // namespace platform::web
