/*
 * Checks two things with tables of cases: parseCookies, which turns a header list into a map of
 * names and values, and RequestLog, which keeps a bounded run of recent requests. The parser is
 * called with nothing but a row's headers, and each limit gets a newly built log, so rows do not
 * affect one another.
 */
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
  // The first "=" splits name from value, so "token=abc=def" gives "abc=def". A piece without "="
  // or without a name is dropped, but an empty value is kept. Header names match whole and in
  // either case, and on a repeated cookie the first value wins: "a=1" then "a=2" leaves "1".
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
    // The trace reads the first header, so a row needs at least one.
    SCOPED_TRACE(c.headers.front().second);
    EXPECT_EQ(parseCookies(c.headers), c.expected);
  }
}

}  // namespace
}  // namespace merova::store

namespace merova::store {
namespace {

TEST(RequestLogTest, KeepsTheLatestEntriesUpToItsLimitInArrivalOrder) {
  struct Case {
    std::size_t limit;
    int recorded;
    std::vector<std::string> kept;
  };
  // With limit 3 and 7 recorded, paths "/0" to "/6" go in and the oldest four drop out, leaving
  // "/4", "/5", "/6".
  const Case cases[] = {
      {3, 2, {"/0", "/1"}}, {3, 3, {"/0", "/1", "/2"}}, {3, 7, {"/4", "/5", "/6"}}, {1, 4, {"/3"}},
      {0, 2, {"/1"}},  // a log that keeps nothing would be no log; it keeps one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + ", " + std::to_string(c.recorded) + " recorded");
    RequestLog log(c.limit);
    for (int i = 0; i < c.recorded; ++i) log.record(Request{"GET", "/" + std::to_string(i), "", {}, "", {}});
    std::vector<std::string> paths;
    for (const RecordedRequest& entry : log.entries()) paths.push_back(entry.path);
    EXPECT_EQ(paths, c.kept);
  }
  // Clearing must empty the log yet leave it able to record: only "/b" may remain.
  RequestLog log(2);
  log.record(Request{"GET", "/a", "", {}, "", {}});
  log.clear();
  log.record(Request{"GET", "/b", "", {}, "", {}});
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries().front().path, "/b");
}

}  // namespace
}  // namespace merova::store
