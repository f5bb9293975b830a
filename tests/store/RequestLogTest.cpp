#include "RequestLog.h"

#include <gtest/gtest.h>

namespace merova::store {
namespace {

TEST(RequestLogTest, ParsesCookiesFromEveryCookieHeader) {
  using Cookies = std::map<std::string, std::string>;
  struct Case {
    HeaderList headers;
    Cookies expected;
  };
  const Case cases[] = {
      {{{"Cookie", "a=1"}}, {{"a", "1"}}},
      {{{"Cookie", " a = 1 ;b=2;"}}, {{"a", "1"}, {"b", "2"}}},
      {{{"Cookie", "token=abc=def"}}, {{"token", "abc=def"}}},
      {{{"Cookie", "q=\"quoted value\"; empty="}}, {{"q", "quoted value"}, {"empty", ""}}},
      {{{"Cookie", "flag; =orphan; a=1"}}, {{"a", "1"}}},
      {{{"Cookie", "a=1"}, {"cookie", "a=2; b=3"}}, {{"a", "1"}, {"b", "3"}}},
      {{{"Set-Cookie", "z=1"}, {"X-Cookie", "y=2"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers.front().second);
    EXPECT_EQ(parseCookies(c.headers), c.expected);
  }
}

}  // namespace
}  // namespace merova::store
