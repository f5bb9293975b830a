#pragma once
// The headless HTTP client: a table of routes (method and address → a
// canned response or failure after a delay on the virtual clock), with a
// record of every request it got.
//
// Simpler than the real client: an address matches a route only when its
// text is the same; there are no redirects; responses set no cookies (the
// storage changes only through setCookie); a body is checked against the
// limit as a whole; cookies live in memory for one HeadlessApp only.
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/http/HttpClient.h"

namespace platform::headless {

class MemoryCookieStorage : public http::CookieStorage {
 public:
  explicit MemoryCookieStorage(const Clock& clock) : clock_(clock) {}
  Status setCookie(const http::Cookie& cookie) override;
  std::vector<http::Cookie> cookiesForURL(const URL& url) override;
  std::vector<http::Cookie> allCookies() override;

 private:
  const Clock& clock_;
  std::vector<http::Cookie> cookies_;  // oldest first
};

class RouteHttpClient : public http::HttpClient {
 public:
  RouteHttpClient(MainQueue& main, BackgroundQueue& background, const Clock& clock, std::size_t bodyLimit);

  // What a request with this method and address gets, `delay` after it was
  // sent; a later route for the same pair replaces the earlier one. A request
  // without a route fails with CannotConnectToHost.
  void route(const std::string& method, const std::string& url, http::Response response, Duration delay = Duration(0));
  void fail(const std::string& method, const std::string& url, Error error, Duration delay = Duration(0));
  // Every request sent, oldest first, with the Cookie header it carried.
  const std::vector<http::Request>& requests() const { return requests_; }

  http::HttpTask send(http::Request request, http::Completion completion) override;
  http::CookieStorage& cookieStorage() override { return cookies_; }
  std::size_t bodyLimit() const override { return bodyLimit_; }

 private:
  struct Route {
    Result<http::Response> outcome;
    Duration delay;
  };
  MainQueue& main_;
  const Clock& clock_;
  std::size_t bodyLimit_;
  MemoryCookieStorage cookies_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<http::Request> requests_;
  http::Delivery delivery_;
  Liveness liveness_;
};

}  // namespace platform::headless
