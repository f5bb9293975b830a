#pragma once

#include "Http.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace merova::store {

// Maps method + path to a handler. Patterns are literal segments and
// "{name}" captures, e.g. "/estore/kr/ko/product/{id}".
class Router {
 public:
  using Handler = std::function<Response(const Request&)>;

  struct Match {
    enum class Kind { Found, MethodNotAllowed, NotFound };
    Kind kind = Kind::NotFound;
    const Handler* handler = nullptr;
    std::map<std::string, std::string> params;
    std::vector<std::string> allowedMethods;  // for MethodNotAllowed
  };

  // A GET route also answers HEAD.
  void add(std::string method, std::string_view pattern, Handler handler);

  Match match(std::string_view method, std::string_view path) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };

  std::vector<Route> routes_;
};

// Splits "/a/b/" into {"a", "b"}; one trailing slash is ignored.
std::vector<std::string> splitPath(std::string_view path);

// Decodes %XX escapes; false when an escape is malformed or decodes to NUL.
bool percentDecode(std::string_view in, std::string& out);

}  // namespace merova::store
