/*
 * Keeps a bounded history of requests in memory and renders it as JSON. Recording drops the oldest
 * entry when the log is full, then copies the request's fields and parses its cookies at once, so
 * rendering only walks the stored entries, oldest first.
 */
#include "RequestLog.h"

#include <nlohmann/json.hpp>

#include <strings.h>

namespace merova::store {

namespace {

void parseCookieHeader(std::string_view value, std::map<std::string, std::string>& out) {
  while (!value.empty()) {
    const std::size_t semicolon = value.find(';');
    const std::string_view pair = trim(value.substr(0, semicolon));
    value = semicolon == std::string_view::npos ? std::string_view{} : value.substr(semicolon + 1);

    // Splits at the first '=', so "a=b=c" gives the name a and the value "b=c".
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;  // not a name=value pair
    const std::string_view name = trim(pair.substr(0, equals));
    if (name.empty()) continue;
    std::string_view cookieValue = trim(pair.substr(equals + 1));
    // The length test keeps a lone quotation mark from counting as both the opening and the
    // closing one.
    if (cookieValue.size() >= 2 && cookieValue.front() == '"' && cookieValue.back() == '"')
      cookieValue = cookieValue.substr(1, cookieValue.size() - 2);
    // emplace leaves an existing name alone, which is what makes the first occurrence win, across
    // several headers too.
    out.emplace(std::string(name), std::string(cookieValue));
  }
}

}  // namespace

std::map<std::string, std::string> parseCookies(const HeaderList& headers) {
  std::map<std::string, std::string> cookies;
  for (const auto& [name, value] : headers) {
    if (strcasecmp(name.c_str(), "Cookie") == 0) parseCookieHeader(value, cookies);
  }
  return cookies;
}

// A limit of 0 becomes 1; otherwise record would call pop_front on an empty deque.
RequestLog::RequestLog(std::size_t limit) : limit_(limit > 0 ? limit : 1) {}

void RequestLog::record(const Request& request) {
  if (entries_.size() >= limit_) entries_.pop_front();
  entries_.push_back(
      RecordedRequest{request.method, request.path, request.query, request.headers, parseCookies(request.headers)});
}

void RequestLog::clear() { entries_.clear(); }

nlohmann::json RequestLog::toJson() const {
  nlohmann::json out = nlohmann::json::array();
  for (const RecordedRequest& entry : entries_) {
    nlohmann::json headers = nlohmann::json::array();
    // Headers go out as [name, value] pairs, not as an object, so repeated names and their order
    // survive.
    for (const auto& [name, value] : entry.headers) headers.push_back(nlohmann::json::array({name, value}));
    out.push_back({
        {"method", entry.method},
        {"path", entry.path},
        {"query", entry.query},
        {"headers", std::move(headers)},
        {"cookies", entry.cookies},
    });
  }
  return out;
}

}  // namespace merova::store
