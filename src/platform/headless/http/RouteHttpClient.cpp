/*
 * Answers HTTP requests from a table of routes. send() adds the cookies that apply, records the
 * request, picks an outcome and a delay, and sets a main-queue timer that hands the outcome to
 * delivery_. The cookie storage judges expiry by the same clock the client was given.
 */
#include "platform/headless/http/RouteHttpClient.h"

#include <cerrno>
#include <cmath>

#include "platform/Log.h"

namespace platform::headless {
namespace {

bool sameCookie(const http::Cookie& a, const http::Cookie& b) {
  // Value and expiry do not count: the same name under another path is a separate cookie.
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

Status MemoryCookieStorage::setCookie(const http::Cookie& cookie) {
  if (cookie.name.empty() || cookie.domain.empty())
    return Error{ErrorDomain::Platform, EINVAL, "a cookie needs a name and a domain"};
  // The old cookie goes before the expiry check, so setting one that has already expired deletes
  // it. A replaced cookie moves to the end of the list.
  std::erase_if(cookies_, [&](const http::Cookie& c) { return sameCookie(c, cookie); });
  if (!cookie.expires || *cookie.expires > clock_.now()) cookies_.push_back(cookie);
  return {};
}

std::vector<http::Cookie> MemoryCookieStorage::cookiesForURL(const URL& url) {
  std::vector<http::Cookie> out;
  for (const auto& c : cookies_)
    if (http::cookieApplies(c, url, clock_.now())) out.push_back(c);
  return out;
}

std::vector<http::Cookie> MemoryCookieStorage::allCookies() {
  std::vector<http::Cookie> out;
  for (const auto& c : cookies_)
    if (!c.expires || *c.expires > clock_.now()) out.push_back(c);
  return out;
}

RouteHttpClient::RouteHttpClient(MainQueue& main, BackgroundQueue& background, const Clock& clock,
                                 std::size_t bodyLimit)
    : main_(main), clock_(clock), bodyLimit_(bodyLimit), cookies_(clock), delivery_(main, background) {}

void RouteHttpClient::route(const std::string& method, const std::string& url, http::Response response,
                            Duration delay) {
  // Successes and failures share one table, so route() and fail() for the same pair replace each
  // other.
  routes_.insert_or_assign(std::pair(method, url), Route{std::move(response), delay});
}

void RouteHttpClient::fail(const std::string& method, const std::string& url, Error error, Duration delay) {
  routes_.insert_or_assign(std::pair(method, url), Route{std::move(error), delay});
}

http::HttpTask RouteHttpClient::send(http::Request request, http::Completion completion) {
  std::string cookieHeader;
  // Cookies a=1 and b=2 become the single header value "a=1; b=2".
  for (const auto& c : cookies_.cookiesForURL(request.url))
    cookieHeader += (cookieHeader.empty() ? "" : "; ") + c.name + "=" + c.value;
  if (!cookieHeader.empty()) request.headers.emplace_back("Cookie", cookieHeader);
  // Recorded before an outcome is chosen, so requests that time out, have no route or use an
  // unsupported scheme are listed too.
  requests_.push_back(request);

  auto exchange = delivery_.begin(request, completion);
  Result<http::Response> outcome = Error::url(url_error::CannotConnectToHost, "no route");
  Duration delay(0);
  const std::string& scheme = request.url.scheme();
  if (scheme != "http" && scheme != "https") {
    outcome = Error::url(url_error::UnsupportedURL, "unsupported URL " + request.url.absoluteString());
  } else if (auto it = routes_.find(std::pair(request.method, request.url.absoluteString())); it != routes_.end()) {
    outcome = it->second.outcome;
    delay = it->second.delay;
  } else {
    platform::log("no HTTP route for " + request.method + " " + request.url.absoluteString());
    outcome = Error::url(url_error::CannotConnectToHost, "Could not connect to " + request.url.host());
  }
  // Seconds become whole milliseconds: 1.5 gives 1500. A timeout that rounds to zero sets no
  // limit.
  const Duration timeout(static_cast<Duration::rep>(std::llround(request.timeoutSeconds * 1000)));
  // A delay equal to the timeout already counts as timed out. With a route delay of 5000 ms and a
  // timeout of 2 s, the error arrives at 2000 ms and the route's own outcome is discarded.
  if (timeout.count() > 0 && delay >= timeout) {
    outcome = Error::url(url_error::TimedOut, "The request timed out.");
    // A body of exactly bodyLimit_ bytes still passes; failures have no body to check.
    delay = timeout;
  } else if (outcome && outcome.value().body.size() > bodyLimit_) {
    outcome = Error::url(url_error::DataLengthExceedsMaximum,
                         "the response body is larger than " + std::to_string(bodyLimit_) + " bytes");
  }
  const TimerId timer =
      main_.postAfter(delay, liveness_.guard([this, exchange, request, completion, outcome]() mutable {
        delivery_.finish(*exchange, request, completion, std::move(outcome));
      }));
  // Captures the queue and the timer id but not the client, because the returned task holds the
  // exchange too and may be kept after the client is gone.
  exchange->stopWork = [&main = main_, timer] { main.cancel(timer); };
  return http::HttpTask(exchange);
}

}  // namespace platform::headless
