// Runs the real merova-store binary and talks to it over TLS like the app does.

#include "Catalog.h"
#include "Pages.h"
#include "StoreProcess.h"
#include "StoreServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace merova::store::test {
namespace {

using nlohmann::json;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// With exceptions turned off, malformed text gives a discarded value, for which contains() and
// is_array() are false, so a bad body fails an expectation instead of ending the test with a parse
// error.
json parseJson(const Reply& reply) { return json::parse(reply.body, nullptr, false); }

// Gives each test a store process and a data directory of its own, so the settings start at their
// defaults and the request log starts empty. The members are declared in order of dependence:
// destruction runs backwards, and the client goes before the certificate and the process it
// borrows, the process before its directory.
class StoreServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here skips the test body, but TearDown() still runs, which is why it checks
    // store_.
    ASSERT_FALSE(dir_.path().empty());
    store_ = std::make_unique<StoreProcess>(dir_.path());
    ASSERT_TRUE(store_->running()) << store_->startupError();
    trusted_ = certificateFromFile(store_->certificatePath());
    ASSERT_TRUE(trusted_) << "cannot read " << store_->certificatePath();
    client_ = std::make_unique<StoreClient>(*store_, trusted_.get());
  }

  void TearDown() override {
    client_.reset();
    if (store_) {
      const std::optional<int> status = store_->stop();
      // A store that handles SIGTERM exits with 0. One that simply dies of it would show up as
      // 143, and one that had to be killed as nullopt.
      EXPECT_EQ(status, std::optional<int>(0)) << "SIGTERM should stop the store cleanly";
    }
  }

  Reply get(const std::string& pathAndQuery) { return client_->send("GET", pathAndQuery); }

  // Reading the log leaves it unchanged, because admin requests are not recorded. The checks are
  // EXPECTs since gtest's ASSERT macros cannot be used in a function that returns a value.
  json requestLog() {
    const Reply reply = get("/admin/requests");
    EXPECT_EQ(reply.status, 200u) << reply.error;
    EXPECT_EQ(reply.contentType, "application/json");
    return parseJson(reply);
  }

  TempDir dir_;
  std::unique_ptr<StoreProcess> store_;
  GObjectPtr<GTlsCertificate> trusted_;
  std::unique_ptr<StoreClient> client_;
};

TEST_F(StoreServerTest, HomeAndProductPagesShowTheCatalog) {
  const Reply home = get("/estore/kr/ko?uiel=Mobile&isAppConnect=Y");
  ASSERT_EQ(home.status, 200u) << home.error;
  EXPECT_TRUE(home.contentType.starts_with("text/html"));
  for (const std::string marker : {"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
                                   "MEROVA DUTY FREE", "메로바 면세점"})
    EXPECT_TRUE(contains(home.body, marker)) << marker;
  EXPECT_FALSE(contains(home.body, "merova-auto-navigate")) << "no navigation script unless asked for";

  for (const Product& product : catalog()) {
    SCOPED_TRACE(product.id);
    // The expected texts are computed from the catalog with the helpers for prices and escaping,
    // so a changed product needs no edit here. The home page is checked for the dollar price, the
    // product page for dollars and won.
    const std::string price = formatUsd(discountedCents(product));
    EXPECT_TRUE(contains(home.body, "href=\"" + productPath(product) + "\""));
    EXPECT_TRUE(contains(home.body, escapeHtml(product.name)));
    EXPECT_TRUE(contains(home.body, price));

    const Reply page = get(productPath(product));
    ASSERT_EQ(page.status, 200u) << page.error;
    EXPECT_TRUE(contains(page.body, escapeHtml(product.name)));
    EXPECT_TRUE(contains(page.body, price));
    EXPECT_TRUE(contains(page.body, formatKrw(wonFromCents(discountedCents(product)))));
  }

  const Reply logout = get("/estore/kr/ko/logout?isWithdraw=true&isAppConnect=Y");
  ASSERT_EQ(logout.status, 200u) << logout.error;
  EXPECT_TRUE(contains(logout.body, "로그아웃되었습니다"));
  EXPECT_TRUE(contains(logout.body, "href=\"" + std::string(kHomePath) + "\""));
}

// The path decides the format of an error: under /admin/ it is JSON with an "error" member,
// elsewhere an HTML page with the shop's name. The method plays no part in that.
TEST_F(StoreServerTest, UnknownPathsAndMethodsGetErrorsInTheRightFormat) {
  struct Case {
    std::string method;
    std::string path;
    unsigned status;
    bool json;
  };
  // A known path with an unsupported method gives 405, an unknown one 404. The second row takes a
  // real product id and adds a segment, so a match on the beginning of the path would wrongly find
  // the product.
  const Case cases[] = {
      {"GET", std::string(kHomePath) + "/product/no-such-product", 404, false},
      {"GET", std::string(kHomePath) + "/product/" + catalog().front().id + "/extra", 404, false},
      {"GET", "/", 404, false},
      {"GET", "/estore/kr/en", 404, false},
      {"GET", "/admin/nothing-here", 404, true},
      {"POST", std::string(kHomePath), 405, false},
      {"PUT", "/admin/requests", 405, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const Reply reply = client_->send(c.method, c.path);
    EXPECT_EQ(reply.status, c.status) << reply.error;
    if (c.json) {
      EXPECT_EQ(reply.contentType, "application/json");
      EXPECT_TRUE(parseJson(reply).contains("error"));
    } else {
      EXPECT_TRUE(reply.contentType.starts_with("text/html"));
      EXPECT_TRUE(contains(reply.body, "MEROVA DUTY FREE"));
    }
  }
}

TEST_F(StoreServerTest, RequestLogKeepsStoreRequestsInArrivalOrder) {
  // The probe header and Cookie each appear twice with another header between them, so merging,
  // sorting or overwriting in the log would show.
  const HeaderList sent = {
      {"X-Merova-Probe", "first"},
      {"Cookie", "session=abc123; lang=ko"},
      {"X-Merova-Probe", "second"},
      {"Cookie", "cart=\"3 items\""},
  };
  ASSERT_EQ(client_->send("GET", "/estore/kr/ko?uiel=Mobile&isAppConnect=Y", {}, sent).status, 200u);
  // Answered with 404 and still expected in the log, which records requests whatever their
  // outcome.
  ASSERT_EQ(client_->send("POST", "/estore/kr/ko/missing", "{}").status, 404u);
  ASSERT_EQ(get("/admin/settings").status, 200u);  // admin calls stay out of the log

  const json log = requestLog();
  ASSERT_TRUE(log.is_array());
  ASSERT_EQ(log.size(), 2u) << log.dump(2);

  const json& first = log[0];
  EXPECT_EQ(first["method"], "GET");
  EXPECT_EQ(first["path"], "/estore/kr/ko");
  EXPECT_EQ(first["query"], "uiel=Mobile&isAppConnect=Y");
  // Collects the values of one header in log order. Each logged header is a [name, value] pair in
  // an array, not a member of an object, as an object could not hold the same name twice.
  auto valuesOf = [&first](const std::string& name) {
    std::vector<std::string> values;
    for (const json& header : first["headers"]) {
      EXPECT_TRUE(header.is_array() && header.size() == 2) << header.dump();
      if (header[0] == name) values.push_back(header[1]);
    }
    return values;
  };
  EXPECT_EQ(valuesOf("X-Merova-Probe"), (std::vector<std::string>{"first", "second"})) << "duplicates kept, in order";
  EXPECT_EQ(valuesOf("User-Agent"), std::vector<std::string>{StoreClient::kUserAgent});
  EXPECT_EQ(valuesOf("Host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(store_->port())});
  // Both Cookie headers end up in one object, and the quotes around "3 items" are gone. The extra
  // parentheses keep the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ(first["cookies"], (json{{"session", "abc123"}, {"lang", "ko"}, {"cart", "3 items"}}));

  EXPECT_EQ(log[1]["method"], "POST");
  EXPECT_EQ(log[1]["path"], "/estore/kr/ko/missing");
  EXPECT_EQ(log[1]["query"], "");
  // A request without cookies has an empty object here, not null or a missing member.
  EXPECT_EQ(log[1]["cookies"], json::object());

  const Reply cleared = client_->send("DELETE", "/admin/requests");
  EXPECT_EQ(cleared.status, 204u) << cleared.error;
  // The log is empty even after the DELETE and this very request, since neither is recorded.
  EXPECT_EQ(requestLog(), json::array());
}

TEST_F(StoreServerTest, AutoNavigateSettingDrivesTheHomePage) {
  const std::string target = "/estore/kr/ko/logout?isWithdraw=true&isAppConnect=Y";
  // Names one setting. The others keep their values, as the full settings read back below show.
  const Reply set = client_->send("POST", "/admin/settings", json{{"autoNavigate", target}}.dump());
  ASSERT_EQ(set.status, 200u) << set.error << set.body;
  EXPECT_EQ(parseJson(set)["autoNavigate"], target);

  const Reply settings = get("/admin/settings");
  EXPECT_EQ(settings.contentType, "application/json");
  EXPECT_EQ(parseJson(settings), (json{{"autoNavigate", target}, {"delayMs", 0}, {"pushConsent", "ask"}}));

  const Reply home = get("/estore/kr/ko?uiel=Mobile&isAppConnect=Y");
  ASSERT_EQ(home.status, 200u);
  // The target contains an ampersand, so the test compares with the script form of the string and
  // not with the HTML-escaped one.
  EXPECT_TRUE(contains(home.body, "location.href = " + scriptStringLiteral(target))) << home.body;

  // null switches the navigation off again; leaving the member out would not show that.
  ASSERT_EQ(client_->send("POST", "/admin/settings", R"({"autoNavigate": null})").status, 200u);
  EXPECT_FALSE(contains(get("/estore/kr/ko").body, "location.href"));
}

// The shell asks the first page it finishes, whichever that is, for its consent popup.
TEST_F(StoreServerTest, EveryPageWithThePopupAnswersItAsThePushConsentSettingSays) {
  // Any product will do here, so the first of the catalog is taken instead of a fixed id.
  const std::string product = "/estore/kr/ko/product/" + catalog().front().id;
  // Three answers on four pages make twelve checks. "ask" is also the default, so putting it last
  // shows that a stored answer can be taken back.
  for (const char* answer : {"agree", "disagree", "ask"}) {
    const Reply set = client_->send("POST", "/admin/settings", json{{"pushConsent", answer}}.dump());
    ASSERT_EQ(set.status, 200u) << set.error << set.body;
    EXPECT_EQ(parseJson(set)["pushConsent"], answer);
    for (const std::string& path : {std::string("/estore/kr/ko"), product, std::string("/estore/kr/ko/protocol"),
                                   std::string("/estore/kr/ko/member/login")}) {
      SCOPED_TRACE(path + " " + answer);
      const Reply page = get(path);
      ASSERT_EQ(page.status, 200u);
      EXPECT_TRUE(contains(page.body, "function pushConfirmPopupCall()"));
      EXPECT_TRUE(contains(page.body, "var presetConsent = \"" + std::string(answer) + "\";"));
      EXPECT_TRUE(contains(page.body, "id=\"push-consent\""));
    }
  }
  // The logout page is the counterexample: it must not offer the function at all.
  EXPECT_FALSE(contains(get("/estore/kr/ko/logout").body, "pushConfirmPopupCall"));
}

TEST_F(StoreServerTest, BadSettingsAreRejectedAndChangeNothing) {
  // A value other than the default is stored first. Otherwise a rejected request that reset the
  // settings would go unnoticed in the final comparison.
  const std::string kept = "/estore/kr/ko/product/" + catalog().front().id;
  ASSERT_EQ(client_->send("POST", "/admin/settings", json{{"autoNavigate", kept}}.dump()).status, 200u);

  // The text around the padding takes 21 bytes, so the body is 21 bytes over the cap. It is
  // well-formed JSON with a local path, which leaves its size as the reason for the refusal.
  const std::string oversized = "{\"autoNavigate\": \"/" + std::string(kMaxRequestBodyBytes, 'a') + "\"}";
  // With this header the client holds the body back until the server agrees to take it, so the
  // store has to decide from the request's head.
  const HeaderList waitForContinue = {{"Expect", "100-continue"}};
  struct Case {
    std::string body;
    unsigned status;
    HeaderList headers;
  };
  // Several rows are near misses. "//example.invalid/" begins with a slash but names another host
  // in a browser, "Agree" differs from a valid answer in case alone, and 18446744073709551616 is 2
  // to the power of 64, one more than an unsigned 64-bit integer holds.
  const Case cases[] = {
      {"{\"autoNavigate\": ", 400, {}},
      {"[\"/estore/kr/ko\"]", 400, {}},
      {"{\"autoNavigate\": 5}", 400, {}},
      {"{\"autoNavigate\": \"https://example.invalid/\"}", 400, {}},
      {"{\"autoNavigate\": \"//example.invalid/\"}", 400, {}},
      {"{\"autoNavigate\": \"/estore/kr/ko\", \"typo\": true}", 400, {}},
      {"{\"delayMs\": -1}", 400, {}},
      {"{\"delayMs\": 1.5}", 400, {}},
      {"{\"delayMs\": \"150\"}", 400, {}},
      {"{\"delayMs\": 120001}", 400, {}},
      {"{\"delayMs\": 18446744073709551616}", 400, {}},
      {"{\"delayMs\": 150, \"autoNavigate\": 5}", 400, {}},  // all or nothing
      {"{\"pushConsent\": \"yes\"}", 400, {}},
      {"{\"pushConsent\": \"Agree\"}", 400, {}},
      {"{\"pushConsent\": true}", 400, {}},
      {"{\"pushConsent\": null}", 400, {}},
      {"{\"pushConsent\": \"agree\", \"autoNavigate\": 5}", 400, {}},  // all or nothing
      {oversized, 413, {}},
      {oversized, 413, waitForContinue},  // refused before the body is sent
  };
  for (const Case& c : cases) {
    // Cut to 60 characters, because the oversized bodies would otherwise fill the failure output.
    SCOPED_TRACE(c.body.substr(0, 60) + (c.headers.empty() ? "" : " (Expect: 100-continue)"));
    const Reply reply = client_->send("POST", "/admin/settings", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.error;
    EXPECT_EQ(reply.contentType, "application/json");
    const json error = parseJson(reply);
    EXPECT_TRUE(error.contains("error") && error["error"].is_string()) << reply.body;
  }
  // One comparison after the loop covers all rows: had any of them been applied, even in part, one
  // of the three values would differ.
  EXPECT_EQ(parseJson(get("/admin/settings")), (json{{"autoNavigate", kept}, {"delayMs", 0}, {"pushConsent", "ask"}}));
}

TEST_F(StoreServerTest, TheDelaySettingHoldsEveryShopAnswer) {
  using Clock = std::chrono::steady_clock;
  // The steady clock does not jump when the system time is set. The checks below are lower bounds,
  // so a slow machine cannot make them fail.
  auto elapsedMs = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  ASSERT_EQ(client_->send("POST", "/admin/settings", R"({"delayMs": 400})").status, 200u);
  EXPECT_EQ(parseJson(get("/admin/settings"))["delayMs"], 400);
  auto start = Clock::now();
  ASSERT_EQ(get("/estore/kr/ko?uiel=Mobile&isAppConnect=Y").status, 200u);
  EXPECT_GE(elapsedMs(start), 400);
  start = Clock::now();
  ASSERT_EQ(get("/estore/kr/ko/missing").status, 404u);
  EXPECT_GE(elapsedMs(start), 400) << "errors wait too";
  ASSERT_EQ(client_->send("POST", "/admin/settings", R"({"delayMs": 0})").status, 200u);
  EXPECT_EQ(parseJson(get("/admin/settings"))["delayMs"], 0);
}

TEST_F(StoreServerTest, ServesThePrintedCertificateWhichCoversLoopback) {
  const Reply reply = get("/estore/kr/ko");
  ASSERT_EQ(reply.status, 200u) << reply.error;
  ASSERT_TRUE(reply.peerCertificate);
  EXPECT_TRUE(g_tls_certificate_is_same(reply.peerCertificate.get(), trusted_.get()));

  // The array may be null when the certificate lists no addresses, so the loop and the release
  // both check for it.
  GPtrArray* ips = g_tls_certificate_get_ip_addresses(trusted_.get());
  bool hasLoopback = false;
  for (guint i = 0; ips != nullptr && i < ips->len; ++i) {
    gchar* text = g_inet_address_to_string(G_INET_ADDRESS(g_ptr_array_index(ips, i)));
    hasLoopback = hasLoopback || std::string(text) == "127.0.0.1";
    g_free(text);
  }
  if (ips != nullptr) g_ptr_array_unref(ips);
  EXPECT_TRUE(hasLoopback) << "subjectAltName must list IP 127.0.0.1";

  // Trusting the certificate itself, identity checks pass only for the names it covers.
  struct Case {
    const char* host;
    bool matches;
  };
  for (const Case c : {Case{"127.0.0.1", true}, Case{"localhost", true}, Case{"example.invalid", false}}) {
    SCOPED_TRACE(c.host);
    auto identity = GObjectPtr<GSocketConnectable>::adopt(g_network_address_new(c.host, store_->port()));
    // The certificate is passed as its own authority, and only the identity flag is examined, so
    // other findings such as the validity period do not affect the result. "localhost" has to
    // match as well, so the address alone is not enough.
    const GTlsCertificateFlags flags = g_tls_certificate_verify(trusted_.get(), identity.get(), trusted_.get());
    EXPECT_EQ((flags & G_TLS_CERTIFICATE_BAD_IDENTITY) == 0, c.matches) << "flags " << flags;
  }
}

// Each row sends the same valid setting with a different Content-Type or Origin. A refusal has to
// show twice: in the status and in a setting that stays null.
TEST_F(StoreServerTest, AdminRequestsAWebPageCouldSendAreRefused) {
  const std::string own = "https://127.0.0.1:" + std::to_string(store_->port());
  const std::string body = json{{"autoNavigate", "/estore/kr/ko/logout"}}.dump();
  struct Case {
    std::string contentType;  // empty: none
    std::optional<std::string> origin;
    unsigned status;
  };
  // Parameters and letter case of application/json do not matter, but longer names that merely
  // begin with it are refused. An Origin must agree in scheme, host and port. The row with a
  // neighbouring port uses the port minus one, or 2 when the port is 1, since 1 - 1 would give 0.
  const Case cases[] = {
      {"application/json", std::nullopt, 200},
      {"application/json; charset=utf-8", std::nullopt, 200},
      {"Application/JSON", std::nullopt, 200},
      {"application/json", own, 200},
      {"application/json", "https://localhost:" + std::to_string(store_->port()), 200},
      // What a form or fetch() on another site can send without asking first.
      {"text/plain", std::nullopt, 415},
      {"text/plain;charset=UTF-8", own, 415},
      {"application/x-www-form-urlencoded", std::nullopt, 415},
      {"multipart/form-data; boundary=x", std::nullopt, 415},
      {"", std::nullopt, 415},
      {"application/jsonp", std::nullopt, 415},
      {"application/json-patch+json", std::nullopt, 415},
      // Origins that are not exactly the store's own.
      {"application/json", "https://evil.example", 403},
      {"application/json", "null", 403},
      {"application/json", "http://127.0.0.1:" + std::to_string(store_->port()), 403},
      {"application/json", "https://127.0.0.1:" + std::to_string(store_->port() == 1 ? 2 : store_->port() - 1), 403},
      {"application/json", own + "/", 403},
      {"application/json", "https://127.0.0.1.evil.example:" + std::to_string(store_->port()), 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Content-Type '" + c.contentType + "', Origin " + c.origin.value_or("(none)"));
    // Puts the setting back to null before each row, so that a value accepted earlier cannot be
    // taken for one from this row.
    ASSERT_EQ(client_->send("POST", "/admin/settings", R"({"autoNavigate": null})").status, 200u);
    // An empty type is passed on as it is; send() then leaves the header out but still sends the
    // body.
    HeaderList headers = {{"Content-Type", c.contentType}};
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    const Reply reply = client_->send("POST", "/admin/settings", body, headers);
    EXPECT_EQ(reply.status, c.status) << reply.error << reply.body;
    EXPECT_EQ(reply.contentType, "application/json");
    const json settings = parseJson(get("/admin/settings"));
    // Compares two truths: a row with 200 must leave a value, a row with 415 or 403 must leave
    // null.
    EXPECT_EQ(settings["autoNavigate"].is_null(), c.status != 200) << settings.dump();
  }

  // Reading or clearing the log from another site is refused too.
  ASSERT_EQ(get("/estore/kr/ko").status, 200u);
  const HeaderList foreign = {{"Origin", "https://evil.example"}};
  EXPECT_EQ(client_->send("GET", "/admin/requests", {}, foreign).status, 403u);
  EXPECT_EQ(client_->send("DELETE", "/admin/requests", {}, foreign).status, 403u);
  // The one entry is the home page request above. The admin calls of this test, accepted or
  // refused, are not in the log.
  EXPECT_EQ(requestLog().size(), 1u) << "a refused DELETE must not clear the log";
}

TEST(StoreLimitsTest, ConnectionsTheClientDropsDoNotUseUpTheStoresFiles) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  constexpr int kOpenFiles = 32;
  StoreProcess store(dir.path(), {{}, kOpenFiles});
  ASSERT_TRUE(store.running()) << store.startupError();
  GObjectPtr<GTlsCertificate> trusted = certificateFromFile(store.certificatePath());
  ASSERT_TRUE(trusted);

  // Each client keeps its connection alive, then drops it; more of them than the store may open files.
  // The push API's connections stay open between requests, and go when their client goes.
  const struct {
    const char* path;
    unsigned status;
    bool keptAlive;
  } rows[] = {{"/estore/kr/ko", 200u, false}, {"/pushapi/v1/messages/1", 404u, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const std::string request = std::string("GET ") + row.path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(store.port()) +
                                "\r\nConnection: keep-alive\r\n\r\n";
    // 64 connections per path, opened one after another. Each is closed by its destructor at the
    // end of the pass, before the next one opens.
    for (int i = 0; i < 2 * kOpenFiles; ++i) {
      SCOPED_TRACE("connection " + std::to_string(i));
      // Five seconds in place of the usual deadline, so a store that no longer answers fails the
      // test sooner.
      RawConnection connection(store, trusted.get(), std::chrono::seconds(5));
      ASSERT_TRUE(connection.connected()) << connection.error();
      ASSERT_TRUE(connection.write(request));
      const RawConnection::Response response = connection.readResponse();
      ASSERT_EQ(response.status, row.status) << response.text.substr(0, 200);
      std::string head = response.text.substr(0, response.text.find("\r\n\r\n"));
      // Header names may come in any case, so the head is lowered before the search.
      for (char& c : head) c = g_ascii_tolower(c);
      // Shop pages have to announce the close although the request asked for keep-alive; the push
      // path must not.
      EXPECT_EQ(head.find("\r\nconnection: close") == std::string::npos, row.keptAlive) << head;
    }
  }
  StoreClient client(store, trusted.get());
  EXPECT_EQ(client.send("GET", "/estore/kr/ko").status, 200u);
}

// Sends a chunked request body of `total` bytes on a thread of its own until done or refused.
class ChunkedUpload {
 public:
  // The thread uses this object and the connection by reference. The connection therefore has to
  // be declared before the upload, so that it is destroyed after the upload has joined its thread.
  ChunkedUpload(RawConnection& connection, std::size_t total) {
    writer_ = std::thread([this, &connection, total] {
      // Each chunk is 65536 bytes and begins with "{}", so a body is a single JSON value just as
      // long as it fits into one chunk. A body meant to be accepted must not be longer.
      const std::string chunk = "{}" + std::string(64 * 1024 - 2, ' ');
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      std::size_t sent = 0;
      while (sent < total && !stop_) {
        // The last piece is cut to what remains. A total of 65537 goes out as a chunk of size
        // 10000 in hex, then one of size 1.
        const std::string piece = total - sent >= chunk.size() ? chunk : chunk.substr(0, total - sent);
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        // A failed write means that the store has closed or stalled; complete_ then stays false.
        if (!connection.write(size) || !connection.write(piece) || !connection.write("\r\n")) return;
        // Counts body bytes handed to the connection, without the chunk framing. The store may
        // have read fewer, as some can still sit in socket buffers.
        sent_ = (sent += piece.size());
      }
      // The zero-sized chunk ends the body. It is left out after a stop, so complete() tells
      // whether the whole upload went through.
      if (!stop_) complete_ = connection.write("0\r\n\r\n");
    });
  }
  ~ChunkedUpload() { finish(); }
  // The flag is looked at between chunks, so a write that is already blocked first has to proceed,
  // fail or time out before the join returns. The joinable() check lets the destructor call this
  // again after an explicit finish().
  void finish() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
  }
  std::size_t sent() const { return sent_; }
  bool complete() const { return complete_; }

 private:
  // Atomic because the writer thread and the test's thread use these three at the same time.
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::atomic<bool> complete_{false};
  std::thread writer_;
};

TEST_F(StoreServerTest, ChunkedBodiesAreCappedWhileTheyArrive) {
  struct Case {
    std::size_t size;
    unsigned status;
  };
  const Case cases[] = {
      {kMaxRequestBodyBytes, 200},      // at the cap: "{}" and spaces, read and applied
      {kMaxRequestBodyBytes + 1, 413},  // just over: dropped, the refusal after the body
      {4 * kMaxReadBodyBytes, 413},     // far over: the refusal before the body ends
      {256u * 1024 * 1024, 413},        // what once filled the store's memory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    RawConnection connection(*store_, trusted_.get());
    ASSERT_TRUE(connection.connected()) << connection.error();
    // Sends the head alone; the body follows from the upload's thread.
    ASSERT_TRUE(connection.write("POST /admin/settings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(store_->port()) +
                                 "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
    ChunkedUpload upload(connection, c.size);
    // Read while the upload is still running, since a refusal may come before the body ends. With
    // a single thread, a write to a store that has stopped reading would block before the response
    // was read.
    const RawConnection::Response response = connection.readResponse();
    upload.finish();
    EXPECT_EQ(response.status, c.status) << response.text.substr(0, 300);
    // Socket buffers take a few MiB the store never reads; past those, the upload must stall.
    if (c.size > 64 * kMaxReadBodyBytes) {
      EXPECT_FALSE(upload.complete()) << "the store read all " << upload.sent() << " bytes";
      // For the 256 MiB row this means less than 128 MiB sent, which leaves ample room for what
      // the buffers take.
      EXPECT_LT(upload.sent(), c.size / 2);
    }
  }
  // Taken while the store is still running, as its /proc entry goes away with it. The value is a
  // high-water mark, so one reading after the loop covers the bodies of all rows.
  const std::size_t peak = peakResidentBytes(store_->pid());
  ASSERT_GT(peak, 0u);
  EXPECT_LT(peak, 64u * 1024 * 1024) << "the store held a refused body";
  EXPECT_EQ(get("/estore/kr/ko").status, 200u);
}

TEST_F(StoreServerTest, SettingsBodiesWithinTheCapStillWork) {
  // The counting must not break ordinary bodies: one just under the cap, sent chunked.
  const std::string body = json{{"autoNavigate", "/estore/kr/ko/logout"}}.dump();
  // Spaces after a JSON value are allowed, so the padding brings the body to exactly
  // kMaxRequestBodyBytes without changing its meaning.
  const std::string padded = body + std::string(kMaxRequestBodyBytes - body.size(), ' ');
  RawConnection connection(*store_, trusted_.get());
  ASSERT_TRUE(connection.connected()) << connection.error();
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", padded.size());
  ASSERT_TRUE(connection.write("POST /admin/settings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(store_->port()) +
                               "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + size +
                               padded + "\r\n0\r\n\r\n"));
  const RawConnection::Response response = connection.readResponse();
  EXPECT_EQ(response.status, 200u) << response.text.substr(0, 300);
  // Reads the setting back over another connection, which shows that the body was applied and not
  // just accepted.
  EXPECT_EQ(parseJson(get("/admin/settings"))["autoNavigate"], "/estore/kr/ko/logout");
}

TEST(StoreLimitsTest, RequestLogKeepsOnlyTheLatestEntries) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The two strings become extraArgs, which follow the port and data directory on the command
  // line.
  StoreProcess store(dir.path(), {{"--log-limit", "3"}});
  ASSERT_TRUE(store.running()) << store.startupError();
  GObjectPtr<GTlsCertificate> trusted = certificateFromFile(store.certificatePath());
  StoreClient client(store, trusted.get());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(client.send("GET", "/estore/kr/ko?n=" + std::to_string(i)).status, 200u);
  const json log = json::parse(client.send("GET", "/admin/requests").body, nullptr, false);
  ASSERT_TRUE(log.is_array()) << log.dump();
  std::vector<std::string> queries;
  for (const json& entry : log) queries.push_back(entry["query"]);
  // Five requests against a limit of 3 push out n=0 and n=1; the rest stay in arrival order.
  EXPECT_EQ(queries, (std::vector<std::string>{"n=2", "n=3", "n=4"}));
}

TEST(StoreCertificateTest, LaterStartsReuseThePairAndKeepItPrivate) {
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  // Neither directory level exists yet, so the store has to create both.
  const std::string dataDir = root.path() + "/nested/store";

  std::string certPath;
  std::string firstCert;
  std::string firstKey;
  {
    // The block ends the first store before the second one starts on the same directory; the
    // strings declared outside carry its files over for comparison.
    StoreProcess first(dataDir);
    ASSERT_TRUE(first.running()) << first.startupError();
    certPath = first.certificatePath();
    EXPECT_TRUE(certPath.starts_with('/')) << certPath;
    firstCert = readFile(certPath);
    firstKey = readFile(dataDir + "/store-key.pem");
    ASSERT_TRUE(firstCert.starts_with("-----BEGIN CERTIFICATE-----"));
    ASSERT_FALSE(firstKey.empty());

    // The keyword is needed because the function stat() has the same name as the type.
    struct stat info {};
    ASSERT_EQ(stat(dataDir.c_str(), &info), 0);
    // The mask removes the file type bits, leaving the permissions: 0700 gives the directory to
    // its owner alone, as 0600 does for the key.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((dataDir + "/store-key.pem").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(first.stop(), std::optional<int>(0));
  }

  StoreProcess second(dataDir);
  ASSERT_TRUE(second.running()) << second.startupError();
  EXPECT_EQ(second.certificatePath(), certPath);
  EXPECT_EQ(readFile(certPath), firstCert);
  EXPECT_EQ(readFile(dataDir + "/store-key.pem"), firstKey);

  GObjectPtr<GTlsCertificate> trusted = certificateFromFile(certPath);
  ASSERT_TRUE(trusted);
  StoreClient client(second, trusted.get());
  const Reply reply = client.send("GET", "/estore/kr/ko");
  ASSERT_EQ(reply.status, 200u) << reply.error;
  ASSERT_TRUE(reply.peerCertificate);
  // Unchanged files do not prove that they are used, so the certificate shown in the handshake is
  // compared as well.
  EXPECT_TRUE(g_tls_certificate_is_same(reply.peerCertificate.get(), trusted.get()));
}

}  // namespace
}  // namespace merova::store::test
