// Runs the real merova-store binary and talks to it over TLS like the app does.

#include "Catalog.h"
#include "Pages.h"
#include "StoreProcess.h"
#include "StoreServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace merova::store::test {
namespace {

using nlohmann::json;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

json parseJson(const Reply& reply) { return json::parse(reply.body, nullptr, false); }

class StoreServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
      EXPECT_EQ(status, std::optional<int>(0)) << "SIGTERM should stop the store cleanly";
    }
  }

  Reply get(const std::string& pathAndQuery) { return client_->send("GET", pathAndQuery); }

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

TEST_F(StoreServerTest, UnknownPathsAndMethodsGetErrorsInTheRightFormat) {
  struct Case {
    std::string method;
    std::string path;
    unsigned status;
    bool json;
  };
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
  const HeaderList sent = {
      {"X-Merova-Probe", "first"},
      {"Cookie", "session=abc123; lang=ko"},
      {"X-Merova-Probe", "second"},
      {"Cookie", "cart=\"3 items\""},
  };
  ASSERT_EQ(client_->send("GET", "/estore/kr/ko?uiel=Mobile&isAppConnect=Y", {}, sent).status, 200u);
  ASSERT_EQ(client_->send("POST", "/estore/kr/ko/missing", "{}").status, 404u);
  ASSERT_EQ(get("/admin/settings").status, 200u);  // admin calls stay out of the log

  const json log = requestLog();
  ASSERT_TRUE(log.is_array());
  ASSERT_EQ(log.size(), 2u) << log.dump(2);

  const json& first = log[0];
  EXPECT_EQ(first["method"], "GET");
  EXPECT_EQ(first["path"], "/estore/kr/ko");
  EXPECT_EQ(first["query"], "uiel=Mobile&isAppConnect=Y");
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
  EXPECT_EQ(first["cookies"], (json{{"session", "abc123"}, {"lang", "ko"}, {"cart", "3 items"}}));

  EXPECT_EQ(log[1]["method"], "POST");
  EXPECT_EQ(log[1]["path"], "/estore/kr/ko/missing");
  EXPECT_EQ(log[1]["query"], "");
  EXPECT_EQ(log[1]["cookies"], json::object());

  const Reply cleared = client_->send("DELETE", "/admin/requests");
  EXPECT_EQ(cleared.status, 204u) << cleared.error;
  EXPECT_EQ(requestLog(), json::array());
}

TEST_F(StoreServerTest, AutoNavigateSettingDrivesTheHomePage) {
  const std::string target = "/estore/kr/ko/logout?isWithdraw=true&isAppConnect=Y";
  const Reply set = client_->send("POST", "/admin/settings", json{{"autoNavigate", target}}.dump());
  ASSERT_EQ(set.status, 200u) << set.error << set.body;
  EXPECT_EQ(parseJson(set)["autoNavigate"], target);

  const Reply settings = get("/admin/settings");
  EXPECT_EQ(settings.contentType, "application/json");
  EXPECT_EQ(parseJson(settings), (json{{"autoNavigate", target}}));

  const Reply home = get("/estore/kr/ko?uiel=Mobile&isAppConnect=Y");
  ASSERT_EQ(home.status, 200u);
  EXPECT_TRUE(contains(home.body, "location.href = " + scriptStringLiteral(target))) << home.body;

  ASSERT_EQ(client_->send("POST", "/admin/settings", R"({"autoNavigate": null})").status, 200u);
  EXPECT_FALSE(contains(get("/estore/kr/ko").body, "location.href"));
}

TEST_F(StoreServerTest, BadSettingsAreRejectedAndChangeNothing) {
  const std::string kept = "/estore/kr/ko/product/" + catalog().front().id;
  ASSERT_EQ(client_->send("POST", "/admin/settings", json{{"autoNavigate", kept}}.dump()).status, 200u);

  const std::string oversized = "{\"autoNavigate\": \"/" + std::string(kMaxRequestBodyBytes, 'a') + "\"}";
  const HeaderList waitForContinue = {{"Expect", "100-continue"}};
  struct Case {
    std::string body;
    unsigned status;
    HeaderList headers;
  };
  const Case cases[] = {
      {"{\"autoNavigate\": ", 400, {}},
      {"[\"/estore/kr/ko\"]", 400, {}},
      {"{\"autoNavigate\": 5}", 400, {}},
      {"{\"autoNavigate\": \"https://example.invalid/\"}", 400, {}},
      {"{\"autoNavigate\": \"//example.invalid/\"}", 400, {}},
      {"{\"autoNavigate\": \"/estore/kr/ko\", \"typo\": true}", 400, {}},
      {oversized, 413, {}},
      {oversized, 413, waitForContinue},  // refused before the body is sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60) + (c.headers.empty() ? "" : " (Expect: 100-continue)"));
    const Reply reply = client_->send("POST", "/admin/settings", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.error;
    EXPECT_EQ(reply.contentType, "application/json");
    const json error = parseJson(reply);
    EXPECT_TRUE(error.contains("error") && error["error"].is_string()) << reply.body;
  }
  EXPECT_EQ(parseJson(get("/admin/settings")), (json{{"autoNavigate", kept}}));
}

TEST_F(StoreServerTest, ServesThePrintedCertificateWhichCoversLoopback) {
  const Reply reply = get("/estore/kr/ko");
  ASSERT_EQ(reply.status, 200u) << reply.error;
  ASSERT_TRUE(reply.peerCertificate);
  EXPECT_TRUE(g_tls_certificate_is_same(reply.peerCertificate.get(), trusted_.get()));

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
    const GTlsCertificateFlags flags = g_tls_certificate_verify(trusted_.get(), identity.get(), trusted_.get());
    EXPECT_EQ((flags & G_TLS_CERTIFICATE_BAD_IDENTITY) == 0, c.matches) << "flags " << flags;
  }
}

TEST(StoreCertificateTest, LaterStartsReuseThePairAndKeepItPrivate) {
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  const std::string dataDir = root.path() + "/nested/store";

  std::string certPath;
  std::string firstCert;
  std::string firstKey;
  {
    StoreProcess first(dataDir);
    ASSERT_TRUE(first.running()) << first.startupError();
    certPath = first.certificatePath();
    EXPECT_TRUE(certPath.starts_with('/')) << certPath;
    firstCert = readFile(certPath);
    firstKey = readFile(dataDir + "/store-key.pem");
    ASSERT_TRUE(firstCert.starts_with("-----BEGIN CERTIFICATE-----"));
    ASSERT_FALSE(firstKey.empty());

    struct stat info {};
    ASSERT_EQ(stat(dataDir.c_str(), &info), 0);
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
  EXPECT_TRUE(g_tls_certificate_is_same(reply.peerCertificate.get(), trusted.get()));
}

}  // namespace
}  // namespace merova::store::test
