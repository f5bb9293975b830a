/*
 * Registers four routes on one Router and runs a table of method and path pairs through match. A
 * match reports a kind, and depending on it a handler with captured parameters or the list of
 * allowed methods. Handlers made by tagged answer with their own tag as the body, so calling the
 * matched one shows which route was picked.
 */
#include "Router.h"

#include <gtest/gtest.h>

namespace merova::store {
namespace {

Router::Handler tagged(const std::string& tag) {
  // The tag is captured by value because the handler outlives the argument it was made from.
  return [tag](const Request&) { return Response{200, "text/plain", tag, {}}; };
}

TEST(RouterTest, MatchesMethodsPathsAndCaptures) {
  Router router;
  router.add("GET", "/estore/kr/ko", tagged("home"));
  router.add("GET", "/estore/kr/ko/product/{id}", tagged("product"));
  router.add("GET", "/admin/settings", tagged("get-settings"));
  router.add("POST", "/admin/settings", tagged("post-settings"));

  using Kind = Router::Match::Kind;
  struct Case {
    std::string method;
    std::string path;
    Kind kind;
    std::string tag;                            // handler picked when found
    std::map<std::string, std::string> params;  // when found
    std::vector<std::string> allowed;           // when the method is not allowed
  };
  // HEAD falls back to the GET route, and one trailing slash is ignored, but doubled slashes and
  // other letter case do not match. A capture takes exactly one non-empty segment and is
  // percent-decoded; a broken escape ("%zz") or a decoded NUL makes the path not found. The
  // allowed list includes HEAD wherever GET is registered.
  const Case cases[] = {
      {"GET", "/estore/kr/ko", Kind::Found, "home", {}, {}},
      {"HEAD", "/estore/kr/ko", Kind::Found, "home", {}, {}},
      {"GET", "/estore/kr/ko/", Kind::Found, "home", {}, {}},
      {"GET", "/estore/kr/ko/product/10001", Kind::Found, "product", {{"id", "10001"}}, {}},
      {"GET", "/estore/kr/ko/product/%ED%96%A5%EC%88%98", Kind::Found, "product", {{"id", "향수"}}, {}},
      {"GET", "/estore/kr/ko/product/bad%zz", Kind::NotFound, "", {}, {}},
      {"GET", "/estore/kr/ko/product/nul%00", Kind::NotFound, "", {}, {}},
      {"GET", "/estore/kr/ko/product/", Kind::NotFound, "", {}, {}},
      {"GET", "/estore/kr/ko/product/1/2", Kind::NotFound, "", {}, {}},
      {"GET", "/estore//kr/ko", Kind::NotFound, "", {}, {}},
      {"GET", "/ESTORE/kr/ko", Kind::NotFound, "", {}, {}},
      {"GET", "/", Kind::NotFound, "", {}, {}},
      {"POST", "/admin/settings", Kind::Found, "post-settings", {}, {}},
      {"DELETE", "/admin/settings", Kind::MethodNotAllowed, "", {}, {"GET", "HEAD", "POST"}},
      {"POST", "/estore/kr/ko/product/10001", Kind::MethodNotAllowed, "", {}, {"GET", "HEAD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Router::Match match = router.match(c.method, c.path);
    // A wrong kind ends the test here, before the handler pointer is used.
    ASSERT_EQ(match.kind, c.kind);
    if (c.kind == Kind::Found) {
      ASSERT_NE(match.handler, nullptr);
      EXPECT_EQ((*match.handler)(Request{}).body, c.tag);
      EXPECT_EQ(match.params, c.params);
    }
    // Checked for every kind, so found and not-found matches must leave the list empty. Order
    // counts too, as these are vectors.
    EXPECT_EQ(match.allowedMethods, c.allowed);
  }
}

}  // namespace
}  // namespace merova::store
