// The web view's cookie store: stored with their attributes, replaced by
// name, domain and path, deleted by a past expiry, read back on the main queue.
#include <algorithm>

#include "ContractBackend.h"
#include "platform/Platform.h"
#include "platform/web/HTTPCookieStore.h"

namespace contract {
namespace {

using platform::http::Cookie;
using platform::web::WebsiteDataStore;

platform::web::HTTPCookieStore& store() { return platform::web::httpCookieStore(WebsiteDataStore::DefaultPersistent); }

// Makes the asynchronous setter synchronous by pumping until the completion has filled ok. A
// completion that does not come fails the test and counts as false.
bool set(ContractBackend& backend, const Cookie& c) {
  std::optional<bool> ok;
  store().setCookie(c, [&](platform::Status s) { ok = s.ok(); });
  EXPECT_TRUE(backend.pumpUntil([&] { return ok.has_value(); })) << c.name;
  return ok.value_or(false);
}

// Sorted by name followed by path, so tests can index the result whatever order the store returns:
// "osName/" comes before "osName/estore".
std::vector<Cookie> all(ContractBackend& backend) {
  std::optional<std::vector<Cookie>> out;
  store().getAllCookies([&](std::vector<Cookie> c) { out = std::move(c); });
  EXPECT_TRUE(backend.pumpUntil([&] { return out.has_value(); }));
  auto cookies = out.value_or(std::vector<Cookie>{});
  std::sort(cookies.begin(), cookies.end(), [](auto& x, auto& y) { return x.name + x.path < y.name + y.path; });
  return cookies;
}

TEST_P(WebCookieStoreContract, CookiesAreKeptWithTheirAttributesAndReplacedByNameDomainAndPath) {
  const std::string host = backend().pageURL("/first").host();
  const auto now = std::chrono::system_clock::now();
  // Cut to whole seconds, so the expiry still compares equal when a store keeps no finer time.
  const auto later = std::chrono::time_point_cast<std::chrono::seconds>(now + std::chrono::hours(24 * 30));
  ASSERT_TRUE(set(backend(), {"isAppConnect", "Y", host, "/", later, false, false}));
  ASSERT_TRUE(set(backend(), {"osName", "ios", host, "/", later, false, false}));
  ASSERT_TRUE(set(backend(), {"osName", "other path", host, "/estore", later, false, false}));
  // Name, domain and path match the first cookie, so this replaces its value and expiry. The two
  // osName cookies differ in path and both stay: four sets leave three cookies.
  ASSERT_TRUE(set(backend(), {"isAppConnect", "renewed", host, "/", later + std::chrono::hours(1), false, false}));
  auto cookies = all(backend());
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].name, "isAppConnect");
  EXPECT_EQ(cookies[0].value, "renewed");
  EXPECT_EQ(cookies[0].domain, host);
  // Stops the test here when there is no expiry, since the next check dereferences it.
  ASSERT_TRUE(cookies[0].expires);
  EXPECT_EQ(*cookies[0].expires, later + std::chrono::hours(1));
  EXPECT_FALSE(cookies[0].secure);
  EXPECT_FALSE(cookies[0].httpOnly);
  EXPECT_EQ(cookies[1].path, "/");
  EXPECT_EQ(cookies[2].path, "/estore");
  EXPECT_EQ(cookies[2].value, "other path");
}

TEST_P(WebCookieStoreContract, APastExpiryDeletesAndANamelessCookieIsRefused) {
  const std::string host = backend().pageURL("/first").host();
  const auto later = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now() +
                                                                         std::chrono::hours(1));
  ASSERT_TRUE(set(backend(), {"gone", "1", host, "/", later, false, false}));
  // Shows that the cookie was really there, so the empty list further down is the work of the past
  // expiry.
  ASSERT_EQ(all(backend()).size(), 1u);
  // "Past" on the backend's own clock.
  const auto past = platform::clock().now() - std::chrono::hours(1);
  (void)set(backend(), {"gone", "1", host, "/", past, false, false});
  // What the expiring set reported does not matter; only the content of the store counts.
  EXPECT_TRUE(all(backend()).empty());
  // First no name, then no domain: both must report failure, and the read after them shows that
  // neither was stored.
  EXPECT_FALSE(set(backend(), {"", "1", host, "/", later, false, false}));
  EXPECT_FALSE(set(backend(), {"x", "1", "", "/", later, false, false}));
  EXPECT_TRUE(all(backend()).empty());
}

}  // namespace

}  // namespace contract
