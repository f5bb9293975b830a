/*
 * Checks how addresses are parsed, refused, split into query items and compared by origin. The
 * tests feed tables of addresses to URL::parse, which gives nothing for text it refuses, and then
 * read the parts of the result. Parsing leaves escapes in the path, query and fragment as written;
 * decoding happens later, when query items are asked for. Origins build on the parsed scheme, host
 * and port, with the default port filled in for http and https.
 */
#include <gtest/gtest.h>

#include "platform/URL.h"

namespace {

using platform::Origin;
using platform::QueryItem;
using platform::URL;

// A short name that keeps the tables below readable.
constexpr std::nullopt_t none = std::nullopt;

// Each row lists the parts expected from one address. Lower-casing applies to the scheme of any
// address but to the host of web addresses alone, so code that compares hosts of other schemes
// must match their case.
TEST(URL, ParsesAbsoluteAddressesIntoTheirParts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    // The port as written, read as a number: "0443" gives 443, and an https address without one
    // gives none, not 443. effectivePort() is what fills in the default.
    std::optional<int> port;
    // Empty when nothing follows the host; no slash is added.
    const char* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  } cases[] = {
      {"https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile", "https", "127.0.0.1", 8443, "/estore/kr/ko", "uiel=Mobile", none},
      // Web hosts compare as browsers do; the scheme always does.
      {"HTTPS://Shop.EXAMPLE/A/b", "https", "shop.example", none, "/A/b", none, none},
      {"Http://Shop.example:80", "http", "shop.example", 80, "", none, none},
      // Other schemes keep the host's case: the app's commands are case-sensitive.
      {"merovaostan://setUID?x=1", "merovaostan", "setUID", none, "", "x=1", none},
      {"MEROVAOSTAN://loginAppleID/p", "merovaostan", "loginAppleID", none, "/p", none, none},
      {"rororudovorov://Open/Item", "rororudovorov", "Open", none, "/Item", none, none},
      // Opaque addresses: the path is what follows the colon, nothing invented.
      {"tel:0212345678", "tel", "", none, "0212345678", none, none},
      {"mailto:help@shop.example?subject=Hi", "mailto", "", none, "help@shop.example", "subject=Hi", none},
      {"javascript:alert(1)", "javascript", "", none, "alert(1)", none, none},
      {"jar:file:/x.jar!/a", "jar", "", none, "file:/x.jar!/a", none, none},
      {"about:blank", "about", "", none, "blank", none, none},
      {"file:///etc/passwd", "file", "", none, "/etc/passwd", none, none},
      // IP literals keep their brackets; web ones are lower-cased too.
      {"https://[::1]:8443/a", "https", "[::1]", 8443, "/a", none, none},
      {"http://[FE80::A]/", "http", "[fe80::a]", none, "/", none, none},
      {"x-app://[V1.Ab]/", "x-app", "[V1.Ab]", none, "/", none, none},
      // Query and fragment as written; empty is not absent.
      {"https://a.example?x#f", "https", "a.example", none, "", "x", "f"},
      {"https://a.example/?", "https", "a.example", none, "/", "", none},
      {"https://a.example/#", "https", "a.example", none, "/", none, ""},
      {"https://a.example/p%20q?a=%41#%42", "https", "a.example", none, "/p%20q", "a=%41", "%42"},
      {"https://a.example/p#frag?not-query", "https", "a.example", none, "/p", none, "frag?not-query"},
      {"https://user:pw@a.example:1/x", "https", "a.example", 1, "/x", none, none},
      {"https://a.example:0443/", "https", "a.example", 443, "/", none, none},
  };
  for (const auto& c : cases) {
    auto u = URL::parse(c.text);
    ASSERT_TRUE(u.has_value()) << c.text;
    // The full text comes back exactly as given, even where scheme() and host() are lower-cased,
    // so two equal addresses can have different texts.
    EXPECT_EQ(u->absoluteString(), c.text);
    EXPECT_EQ(u->scheme(), c.scheme) << c.text;
    EXPECT_EQ(u->host(), c.host) << c.text;
    EXPECT_EQ(u->port(), c.port) << c.text;
    EXPECT_EQ(u->path(), c.path) << c.text;
    EXPECT_EQ(u->query(), c.query) << c.text;
    EXPECT_EQ(u->fragment(), c.fragment) << c.text;
  }
  EXPECT_TRUE(URL::parse("https://user:pw@a.example/")->hasUserInfo());
  EXPECT_TRUE(URL::parse("https://@a.example/")->hasUserInfo()) << "empty user-info is still user-info";
  // An @ counts as user-info only before the host ends; here it belongs to the path.
  EXPECT_FALSE(URL::parse("https://a.example/@x")->hasUserInfo());
}

// Nothing is repaired: a space, backslash, control character, broken escape or second # refuses
// the whole address. Ports stop at 65535, so 65536 is refused, and the last check shows that the
// limit itself is accepted.
TEST(URL, RefusesTextThatIsNotAnAbsoluteAddress) {
  for (const char* text : {"", "/relative/path", "has space://x", "https://h:99999/", "https://h:65536/",
                           "https://h:1a/", "https://a.example/a\\b", "https://a.example/\x01", "https://a.example/\t",
                           "https://a.example/%zz", "https://a.example/b c", "data:text/html,<b>x</b>",
                           "http://[FE80::1%25eth0]/", "https://a/x#c#d", "://x"})
    EXPECT_FALSE(URL::parse(text).has_value()) << text;
  // The length of 8 keeps the NUL in the string, and "456" follows it. Reading the text as a C
  // string would stop at the NUL and accept "tel:123".
  EXPECT_FALSE(URL::parse(std::string("tel:123\0", 8) + "456").has_value()) << "a NUL does not end the text";
  EXPECT_EQ(URL::parse("https://h:65535/")->port(), 65535);
}

// The query is split at & and then at the first = of each piece, and decoded only afterwards. So
// "k%3Dx=v%26w=z" is one item, "k=x" with the value "v&w=z"; decoding first would split it
// wrongly. Empty pieces are skipped, and repeated names are all kept.
TEST(URL, QueryItemsAreDecodedPairsInOrder) {
  struct Case {
    const char* text;
    // A name without = has no value, while "empty=" has an empty one. A plus sign stays a plus and
    // does not become a space.
    std::vector<QueryItem> items;
  } cases[] = {
      {"https://a.example/", {}},
      {"https://a.example/?", {}},
      {"https://a.example/?a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"https://a.example/?flag&empty=&=v", {{"flag", none}, {"empty", ""}, {"", "v"}}},
      {"https://a.example/?a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"https://a.example/?q=a+b%20c%2Bd", {{"q", "a+b c+d"}}},
      {"https://a.example/?k%3Dx=v%26w=z", {{"k=x", "v&w=z"}}},
      {"https://a.example/?name=%ED%95%9C", {{"name", "\xED\x95\x9C"}}},
      {"https://a.example/?nul=a%00b", {{"nul", std::string("a\0b", 3)}}},
      {"https://a.example/?u=https://b.example/?x=1#frag", {{"u", "https://b.example/?x=1"}}},
      {"mailto:help@shop.example?subject=Hi%20there&body=a%0D%0Ab", {{"subject", "Hi there"}, {"body", "a\r\nb"}}},
  };
  for (const auto& c : cases) {
    auto u = URL::parse(c.text);
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->queryItems(), c.items) << c.text;
  }
}

// An escape needs two hex digits in either case; anything else is copied through, so this never
// fails. URL::parse is stricter and refuses such text. In "a%2541" the %25 becomes %, and the 41
// after it is not looked at again.
TEST(URL, PercentDecodingKeepsWhatIsNotAnEscape) {
  EXPECT_EQ(platform::percentDecoded("%41%4a%4A+%"), "AJJ+%");
  EXPECT_EQ(platform::percentDecoded("%4"), "%4");
  EXPECT_EQ(platform::percentDecoded("%G1%1"), "%G1%1");
  EXPECT_EQ(platform::percentDecoded("a%2541"), "a%41") << "decoded once";
}

// A missing port counts as the scheme's default, so https with no port equals https on 443. Port
// 80 on both sides is still not enough when one is https and the other http. Subdomains and longer
// hosts that begin the same way are different origins.
TEST(URL, OriginsCompareSchemeHostAndPortExactly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://a.example/x", "https://a.example:443/y?q", true},
      {"http://a.example/", "http://a.example:80", true},
      {"HTTPS://A.Example/", "https://a.example/", true},
      {"https://[::1]:8443/", "https://[::1]:8443/z", true},
      {"merovaostan://setUID", "merovaostan://setUID/x", true},
      {"https://a.example/", "http://a.example/", false},
      {"https://a.example/", "https://a.example:8443/", false},
      {"https://a.example:80/", "http://a.example:80/", false},
      {"https://a.example/", "https://b.a.example/", false},
      {"https://a.example/", "https://a.example.evil/", false},
      {"merovaostan://setUID", "merovaostan://setuid", false},
      {"https://[::1]/", "https://127.0.0.1/", false},
      // Opaque origins match nothing, not even themselves.
      {"tel:0212345678", "tel:0212345678", false},
      {"mailto:a@b.example", "mailto:a@b.example", false},
      {"file:///etc/passwd", "file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    auto a = URL::parse(c.a), b = URL::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(a->sameOrigin(*b), c.same) << c.a << " " << c.b;
    // Asked from both sides, since the answer must not depend on which address is the receiver.
    EXPECT_EQ(b->sameOrigin(*a), c.same) << c.b << " " << c.a;
  }
}

TEST(URL, AnOriginIsItsSchemeHostAndEffectivePort) {
  struct Case {
    const char* text;
    std::optional<Origin> origin;
    // The text leaves out the scheme's default port and keeps any other: https on 443 drops it,
    // but https on 80 shows ":80".
    const char* originText;
  } cases[] = {
      {"https://Shop.example/a?b#c", Origin{"https", "shop.example", 443}, "https://shop.example"},
      {"https://shop.example:443/", Origin{"https", "shop.example", 443}, "https://shop.example"},
      {"http://127.0.0.1:8443/", Origin{"http", "127.0.0.1", 8443}, "http://127.0.0.1:8443"},
      {"https://[::1]:80/", Origin{"https", "[::1]", 80}, "https://[::1]:80"},
      {"merovaostan://setUID?x", Origin{"merovaostan", "setUID", none}, "merovaostan://setUID"},
      {"x-app://h:7/", Origin{"x-app", "h", 7}, "x-app://h:7"},
      {"tel:0212345678", none, ""},
      {"mailto:a@b.example", none, ""},
      {"javascript:alert(1)", none, ""},
      {"about:blank", none, ""},
      {"file:///etc/passwd", none, ""},
  };
  for (const auto& c : cases) {
    auto u = URL::parse(c.text);
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->origin(), c.origin) << c.text;
    // Without an origin there is no text to compare, so the empty strings in those rows are not
    // used.
    if (c.origin) {
      EXPECT_EQ(u->origin()->text(), c.originText) << c.text;
    }
  }
  EXPECT_EQ(URL::parse("https://a.example/")->effectivePort(), 443);
  EXPECT_EQ(URL::parse("http://a.example/")->effectivePort(), 80);
  // Defaults are known for http and https; an ftp address without a port gives none, so callers
  // must handle a missing port.
  EXPECT_EQ(URL::parse("ftp://a.example/")->effectivePort(), none);
}

}  // namespace
