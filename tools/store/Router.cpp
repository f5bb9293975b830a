/*
 * Finds the handler for a method and path by comparing path segments with each route in the order
 * the routes were added. Patterns and request paths go through the same splitting, so both treat
 * slashes alike; only captured segments are percent-decoded. The first route that fits both path
 * and method wins, so a literal route must be added before a capture that would also fit.
 */
#include "Router.h"

#include <algorithm>
#include <stdexcept>

#include "platform/URL.h"

namespace merova::store {

namespace {

// "{}" has no name inside and counts as a literal segment.
bool isCapture(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

bool methodMatches(std::string_view routeMethod, std::string_view method) {
  return routeMethod == method || (routeMethod == "GET" && method == "HEAD");
}

}  // namespace

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.ends_with('/')) path.remove_suffix(1);
  // "/" gives no segments, while an inner double slash gives an empty one: "/a//b" becomes "a",
  // "", "b".
  if (path.empty()) return segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" is refused, "%41" gives 4 * 16 + 1 = 65, 'A'. A
    // '+' is kept as it is.
    if (i + 2 >= in.size()) return false;
    const int high = platform::hexValue(in[i + 1]);
    const int low = platform::hexValue(in[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

void Router::add(std::string method, std::string_view pattern, Handler handler) {
  if (!pattern.starts_with('/')) throw std::invalid_argument("route pattern must start with '/'");
  routes_.push_back(Route{std::move(method), splitPath(pattern), std::move(handler)});
}

// The returned handler points into routes_, so it must not be used after a later add, which may
// move the routes.
Router::Match Router::match(std::string_view method, std::string_view path) const {
  Match result;
  const std::vector<std::string> segments = splitPath(path);
  for (const Route& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> params;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      const std::string& expected = route.segments[i];
      if (isCapture(expected)) {
        std::string decoded;
        // An empty segment or a bad escape makes the route not fit, so such a path can end as
        // NotFound.
        matches = !segments[i].empty() && percentDecode(segments[i], decoded);
        params[expected.substr(1, expected.size() - 2)] = std::move(decoded);
      } else {
        matches = expected == segments[i];
      }
    }
    if (!matches) continue;
    if (methodMatches(route.method, method)) {
      result.kind = Match::Kind::Found;
      result.handler = &route.handler;
      result.params = std::move(params);
      // Drops the methods gathered from earlier routes that fitted the path but not the method.
      result.allowedMethods.clear();
      return result;
    }
    // The search goes on, since a later route may take this method; until then the allowed methods
    // add up without duplicates.
    result.kind = Match::Kind::MethodNotAllowed;
    auto addAllowed = [&](const std::string& m) {
      if (std::find(result.allowedMethods.begin(), result.allowedMethods.end(), m) == result.allowedMethods.end())
        result.allowedMethods.push_back(m);
    };
    addAllowed(route.method);
    if (route.method == "GET") addAllowed("HEAD");
  }
  return result;
}

}  // namespace merova::store
