// The admin API's guard against requests a web page could make a browser send.
#include <gtest/gtest.h>

#include "AdminApi.h"

namespace merova::store {
namespace {

// Checks the store's list of its own origins, then hands that list and a set of request headers to
// the guard that decides whether an admin request may go on. An empty result lets the request
// through; a refusal carries its own status and a JSON body type. Both are plain calls, so no
// store runs here.
TEST(AdminApiTest, OwnOriginsAreExactlyTheStoresAsBrowsersWriteThem) {
  EXPECT_EQ(ownOrigins(8443), (std::vector<std::string>{"https://127.0.0.1:8443", "https://localhost:8443"}));
  // Browsers leave the default port out.
  EXPECT_EQ(ownOrigins(443), (std::vector<std::string>{"https://127.0.0.1", "https://localhost"}));
}

TEST(AdminApiTest, RepeatedHeadersCannotSmuggleARequestPastTheGuard) {
  const std::vector<std::string> own = ownOrigins(8443);
  struct Case {
    const char* what;
    HeaderList headers;
    unsigned status;  // 0: let through
  };
  // The wrong type stands once after and once before the right one, so a guard that read only the
  // first or only the last header would fail a row.
  const Case cases[] = {
      {"one JSON type", {{"Content-Type", "application/json"}}, 0},
      {"JSON, then text", {{"Content-Type", "application/json"}, {"Content-Type", "text/plain"}}, 415},
      {"text, then JSON", {{"Content-Type", "text/plain"}, {"Content-Type", "application/json"}}, 415},
      {"own origin, then a foreign one",
       {{"Content-Type", "application/json"}, {"Origin", "https://127.0.0.1:8443"}, {"origin", "https://evil.test"}},
       403},
      {"lower-case names count too", {{"content-type", "application/json"}, {"origin", "null"}}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Request request{"POST", "/admin/settings", "", c.headers, "{}", {}};
    const std::optional<Response> refusal = refuseAdminRequest(request, own);
    EXPECT_EQ(refusal ? refusal->status : 0u, c.status);
    if (refusal) {
      EXPECT_EQ(refusal->contentType, "application/json");
    }
  }
}

}  // namespace
}  // namespace merova::store
