/*
 * Holds what HTTP backends share: header lookup, cookie matching and the handover of answers. A
 * backend opens an exchange with Delivery::begin and ends it with finish, while the caller may end
 * it through HttpTask::cancel. Both go through Exchange::settle, so only the first of them gets
 * its outcome posted to the request's queue. Destroying the Delivery settles whatever is still
 * open without an answer.
 */
#include "platform/http/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/Platform.h"

namespace platform::http {
namespace {

// The characters are taken as unsigned because std::tolower is undefined for negative values other
// than EOF.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ".example.com" matches "example.com" and "a.example.com", but not "badexample.com": the
// character before the suffix must be a dot.
bool domainMatches(const std::string& cookieDomain, const std::string& requestHost) {
  const std::string host = lower(requestHost);
  const std::string full = lower(cookieDomain);
  if (full.empty()) return false;
  if (full[0] != '.') return host == full;
  // ".example.com" is "example.com" and every host under it.
  const std::string_view domain = std::string_view(full).substr(1);
  // The strict size comparison comes first so that the index of that dot cannot wrap below zero.
  // For "a.example.com" (13) and "example.com" (11) it is 1.
  const std::string_view h(host);
  return h == domain || (h.size() > domain.size() && h.substr(h.size() - domain.size()) == domain &&
                         h[h.size() - domain.size() - 1] == '.');
}

// A prefix counts only where it ends at a path segment: "/docs" covers "/docs" and "/docs/a", but
// not "/docsx".
bool pathMatches(std::string_view cookiePath, std::string_view requestPath) {
  if (requestPath.empty()) requestPath = "/";
  const std::string_view path = cookiePath.empty() ? std::string_view("/") : cookiePath;
  if (requestPath.substr(0, path.size()) != path) return false;
  return requestPath.size() == path.size() || path.back() == '/' || requestPath[path.size()] == '/';
}

}  // namespace

std::string headerValue(const Headers& headers, const std::string& name) {
  for (const auto& [key, value] : headers)
    if (equalsIgnoringCase(key, name)) return value;
  return "";
}

void HttpTask::cancel() {
  if (!exchange_ || !exchange_->settle()) return;
  // Moved out first: both may hold the last references to what they capture.
  auto deliver = std::exchange(exchange_->deliverCancelled, nullptr);
  auto stop = std::exchange(exchange_->stopWork, nullptr);
  if (deliver) deliver();
  // The exchange is settled by now, so if stopping the work leads to a finish(), that returns
  // false and posts nothing.
  if (stop) stop();
}

// The closures from begin() hold a bare pointer to this delivery. Settling the exchange keeps a
// later cancel() on a surviving handle from calling them.
Delivery::~Delivery() {
  for (const auto& weak : open_)
    if (auto exchange = weak.lock(); exchange && exchange->settle()) {
      exchange->deliverCancelled = nullptr;
      exchange->stopWork = nullptr;
    }
}

// Each call first drops the exchanges that are gone or settled, so the list does not grow with
// every request. It holds weak pointers and keeps no exchange alive.
std::shared_ptr<Exchange> Delivery::begin(const Request& request, const Completion& completion) {
  std::erase_if(open_, [](const auto& weak) {
    auto e = weak.lock();
    return !e || e->settled();
  });
  auto exchange = std::make_shared<Exchange>();
  open_.push_back(exchange);
  exchange->deliverCancelled = [this, request, completion] {
    Result<Response> cancelled = Error::url(url_error::Cancelled, "cancelled");
    if (traced_) traceExchange(request, cancelled);
    post(request.answerQueue, [completion, cancelled] { completion(cancelled); });
  };
  return exchange;
}

// Clearing both closures releases what they capture, such as the copies of the request and the
// completion, even if the caller keeps its handle for long.
bool Delivery::finish(Exchange& exchange, const Request& request, const Completion& completion,
                      Result<Response> outcome) {
  if (!exchange.settle()) return false;
  exchange.deliverCancelled = nullptr;
  exchange.stopWork = nullptr;
  if (traced_) traceExchange(request, outcome);
  post(request.answerQueue, [completion, outcome = std::move(outcome)]() mutable { completion(std::move(outcome)); });
  return true;
}

void Delivery::post(AnswerQueue queue, platform::Task task) {
  if (queue == AnswerQueue::Background) background_.post(std::move(task));
  else main_.post(std::move(task));
}

void traceExchange(const Request& request, const Result<Response>& outcome) {
  if (!platform::installed()) return;
  nlohmann::json fields{{"method", request.method}, {"url", request.url.absoluteString()}};
  if (outcome) fields["status"] = outcome.value().status;
  else fields["error"] = outcome.error().code;
  platform::trace().emit("http", std::move(fields));
}

// An expiry equal to `now` already counts as expired. Schemes other than http and https carry no
// cookies at all.
bool cookieApplies(const Cookie& cookie, const URL& url, std::chrono::system_clock::time_point now) {
  if (cookie.expires && *cookie.expires <= now) return false;
  const std::string scheme = lower(url.scheme());
  if (scheme != "http" && scheme != "https") return false;
  if (cookie.secure && scheme != "https") return false;
  return domainMatches(cookie.domain, url.host()) && pathMatches(cookie.path, url.path());
}

}  // namespace platform::http
