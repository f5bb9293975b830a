#pragma once

#include "Http.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <vector>

namespace merova::store {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;
    HeaderList headers;
    std::map<std::string, std::string> cookies;
};

// Every store request in arrival order, for tests to inspect via /admin/requests.
class RequestLog {
public:
    void record(const Request& request);
    void clear();
    const std::vector<RecordedRequest>& entries() const { return entries_; }
    nlohmann::json toJson() const;

private:
    std::vector<RecordedRequest> entries_;
};

// Cookie pairs from every Cookie header; the first occurrence of a name wins.
std::map<std::string, std::string> parseCookies(const HeaderList& headers);

} // namespace merova::store
