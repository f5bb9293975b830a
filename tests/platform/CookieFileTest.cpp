// The shared cookie storage's file: what it keeps comes back as it was, and
// a damaged or planted file gives what can be read of it, or nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/gtk/http/CookieFile.h"

namespace {

namespace cookie_file = platform::gtk::cookie_file;
using platform::http::Cookie;
using std::chrono::seconds;
using std::chrono::system_clock;

// Checks the cookie file's encode() and decode(), first as a round trip and then on JSON written
// by hand. entry() fills in the same value, domain, path and flags each time, so a test varies
// only the name, the expiry and the SameSite rule. decode() gives no value at all for text that is
// not a cookie file; otherwise it gives the entries it could read.
cookie_file::Entry entry(std::string name, std::optional<system_clock::time_point> expires, std::string sameSite = "") {
  return {Cookie{std::move(name), "v=1; x", ".merova.test", "/estore", expires, true, true}, std::move(sameSite)};
}

TEST(CookieFile, KeepsEveryFieldOfALastingCookieAndNoSessionCookie) {
  // A whole number of seconds, the unit of the file's "expires", so the comparison after the round
  // trip can be exact.
  const auto when = system_clock::time_point(seconds(1900000000));
  // The session cookie stands between the two lasting ones, so finding "plain" at index 1 shows
  // that it was left out and the order kept.
  const std::vector<cookie_file::Entry> entries{entry("remember", when, "Strict"), entry("session", std::nullopt),
                                                entry("plain", when)};
  const auto back = cookie_file::decode(cookie_file::encode(entries));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  const auto& c = (*back)[0].cookie;
  EXPECT_EQ(c.name, "remember");
  EXPECT_EQ(c.value, "v=1; x");
  EXPECT_EQ(c.domain, ".merova.test");
  EXPECT_EQ(c.path, "/estore");
  EXPECT_EQ(c.expires, when);
  EXPECT_TRUE(c.secure);
  EXPECT_TRUE(c.httpOnly);
  EXPECT_EQ((*back)[0].sameSite, "Strict");
  EXPECT_EQ((*back)[1].cookie.name, "plain");
  EXPECT_EQ((*back)[1].sameSite, "");
}

TEST(CookieFile, HostileFilesGiveWhatCanBeReadOrNothing) {
  // Only these four fields are needed: an entry without path, secure, httpOnly or sameSite is
  // still read.
  const std::string good = R"({"name":"ok","value":"1","domain":"h","expires":1900000000})";
  // Damage to the document as a whole loses everything, even the sound entry in the truncated
  // object. Damage to one entry loses that entry alone, as in the mixed list where one survives.
  // Two equal entries are not merged and count as 2.
  const struct {
    const char* what;
    std::string text;
    int cookies;  // -1: not a cookie file
  } cases[] = {
      {"empty", "", -1},
      {"not JSON", std::string(64, '\x5a'), -1},
      {"a truncated object", R"({"cookies":[)" + good, -1},
      {"a list at the top", "[" + good + "]", -1},
      {"no list of cookies", R"({"cookies":{"a":1}})", -1},
      {"nested too deep", R"({"cookies":[[[[[[]]]]]]})", -1},
      {"over the cap", R"({"cookies":[], "pad":")" + std::string(cookie_file::kMaxBytes, 'x') + "\"}", -1},
      {"every entry sound", R"({"cookies":[)" + good + "," + good + "]}", 2},
      {"entries of every wrong kind left out",
       R"({"cookies":[7,null,"x",{},)" + good +
           R"(,{"name":"","value":"1","domain":"h","expires":1},{"name":"a","value":"1","domain":"","expires":1},
          {"name":"a","value":1,"domain":"h","expires":1},{"name":"a","value":"1","domain":"h"},
          {"name":"a","value":"1","domain":"h","expires":"1"},{"name":"a","value":"1","domain":"h","expires":1.5},
          {"name":"a","value":"1","domain":"h","expires":-1},
          {"name":"a","value":"1","domain":"h","expires":1,"secure":"yes"},
          {"name":"a","value":"1","domain":"h","expires":1,"path":[]}]})",
       1},
      {"an unknown SameSite rule is the site's default",
       R"({"cookies":[{"name":"a","value":"1","domain":"h","expires":1,"sameSite":"Sometimes"}]})", 1},
  };
  for (const auto& c : cases) {
    const auto entries = cookie_file::decode(c.text);
    // Keeps "not a cookie file" (-1) apart from a sound file with no usable entries, which would
    // be 0.
    EXPECT_EQ(entries ? static_cast<int>(entries->size()) : -1, c.cookies) << c.what;
    // The mixed list also expects one cookie, so the case is picked by its description; the word
    // SameSite has to stay in that text for the check to run.
    if (entries && c.cookies == 1 && std::string(c.what).find("SameSite") != std::string::npos) {
      EXPECT_EQ((*entries)[0].sameSite, "") << c.what;
    }
  }
}

TEST(CookieFile, AnExpiryBeyondTheClocksRangeIsReadAsItsLatest) {
  // A system_clock that counts 64-bit nanoseconds, as in libstdc++, ends near 9223372036 seconds.
  // Even the smallest value here, 19000000000, is past that and would overflow if converted as it
  // stands. The largest is the signed 64-bit maximum.
  for (const char* expires : {"19000000000", "253402300799", "9223372036854775807"}) {
    const auto entries = cookie_file::decode(R"({"cookies":[{"name":"a","value":"1","domain":"h","expires":)" +
                                             std::string(expires) + "}]}");
    ASSERT_TRUE(entries && entries->size() == 1u) << expires;
    // The entry is kept with its expiry lowered to kLatestExpiry, not dropped like one with a
    // negative expiry.
    EXPECT_EQ((*entries)[0].cookie.expires, system_clock::time_point(seconds(cookie_file::kLatestExpiry))) << expires;
  }
}

TEST(CookieFile, TextThatIsNotUtf8IsWrittenAsReplacementCharacters) {
  const auto back = cookie_file::decode(
      cookie_file::encode({entry(std::string("bad\xff", 4), system_clock::time_point(seconds(1900000000)))}));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  // The lone byte ff becomes U+FFFD, three bytes in UTF-8, so the four-byte name comes back with
  // six.
  EXPECT_EQ((*back)[0].cookie.name, "bad\xef\xbf\xbd");
}

}  // namespace
