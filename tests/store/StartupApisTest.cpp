// The store's start-up APIs and their admin endpoints, against the real binary.

#include "SplashArtwork.h"
#include "StartupApis.h"
#include "StoreProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace merova::store::test {
namespace {

using nlohmann::json;

// The width and height an IHDR chunk gives; {0, 0} for anything else.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
  // The width and height are the 4-byte numbers at 16 and 20, so 24 bytes must be there before
  // anything is read.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
  // Reads four bytes, highest first: 00 00 02 EE gives 750. Without the cast to unsigned char, a
  // byte of 0x80 or more could turn negative and spoil the higher bits.
  auto big = [&](size_t at) {
    return (unsigned(static_cast<unsigned char>(png[at])) << 24) | (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) | unsigned(static_cast<unsigned char>(png[at + 3]));
  };
  return {big(16), big(20)};
}

// Each test runs its own store process in its own temporary directory, so what one test sets
// through the admin endpoints can't reach another.
class StartupApisTest : public ::testing::Test {
 protected:
  // The order counts: the store must be running before its certificate is loaded, and the client
  // needs both. trusted_ stays a member because the client is given only its raw pointer.
  void SetUp() override {
    store_ = std::make_unique<StoreProcess>(dir_.path());
    ASSERT_TRUE(store_->running()) << store_->startupError();
    trusted_ = certificateFromFile(store_->certificatePath());
    ASSERT_TRUE(trusted_);
    client_ = std::make_unique<StoreClient>(*store_, trusted_.get());
  }
  // Runs even when an assertion in SetUp has failed. The client goes before the store stops, and
  // the process has to exit with 0.
  void TearDown() override {
    client_.reset();
    if (store_) {
      EXPECT_EQ(store_->stop(), std::optional<int>(0));
    }
  }
  Reply splashInfo() {
    return client_->send("POST", "/estore/kr/ko/getSplashVersion", "code=01&platformCode=02",
                         {{"Content-Type", "application/x-www-form-urlencoded"}});
  }
  Reply version() { return client_->send("GET", "/estore/kr/ko/getAppVersion?ncode=01&pcode=02"); }
  Reply admin(const std::string& method, const std::string& path, const std::string& body = {}) {
    return client_->send(method, path, body);
  }
  // The path of an address on this store.
  std::string pathOf(const std::string& address) {
    // rfind from position 0 matches only at the start, so this checks that the address begins with
    // the store's base before cutting it off.
    const std::string base = store_->url("");
    EXPECT_EQ(address.rfind(base, 0), 0u) << address;
    return address.substr(base.size());
  }

  // Members are destroyed from last to first, so the directory outlives the process that works in
  // it.
  TempDir dir_;
  std::unique_ptr<StoreProcess> store_;
  GObjectPtr<GTlsCertificate> trusted_;
  std::unique_ptr<StoreClient> client_;
};

TEST_F(StartupApisTest, SplashInformationAnnouncesArtworkInEverySizeKeyForItsVersion) {
  Reply r = splashInfo();
  ASSERT_EQ(r.status, 200u) << r.error;
  json answer = json::parse(r.body);
  EXPECT_EQ(answer["code"], 200);
  EXPECT_EQ(answer["result"]["version"], 1);
  const json& medias = answer["result"]["medias"];
  // The equal count, with every key looked up below, leaves no room for a key outside the list.
  ASSERT_EQ(medias.size(), std::size(kSplashSizeKeys));
  for (const char* key : kSplashSizeKeys) {
    SCOPED_TRACE(key);
    const std::string path = pathOf(medias.at(key).get<std::string>());
    Reply image = client_->send("GET", path);
    ASSERT_EQ(image.status, 200u);
    EXPECT_EQ(image.contentType, "image/png");
    unsigned w = 0, h = 0;
    // The key itself gives the expected size: "750X1334" is read as 750 and 1334, and both numbers
    // must be found.
    ASSERT_EQ(std::sscanf(key, "%uX%u", &w, &h), 2);
    EXPECT_EQ(pngSize(image.body), std::make_pair(w, h));
  }
}

TEST_F(StartupApisTest, ANewVersionAnnouncesOtherArtwork) {
  // Taken before the version changes, so the old address can still be fetched next to the new one
  // below.
  const std::string v1 = pathOf(json::parse(splashInfo().body)["result"]["medias"]["750X1334"]);
  ASSERT_EQ(admin("POST", "/admin/splash", R"({"version":2})").status, 200u);
  const std::string v2 = pathOf(json::parse(splashInfo().body)["result"]["medias"]["750X1334"]);
  EXPECT_NE(v1, v2);
  const std::string a = client_->send("GET", v1).body, b = client_->send("GET", v2).body;
  EXPECT_NE(a, b) << "two versions must look different";
  EXPECT_EQ(client_->send("GET", v2).body, b) << "one version, one picture";
  // Another file ending and a size outside the key list both get 404.
  EXPECT_EQ(client_->send("GET", "/splash/2/750X1334.gif").status, 404u);
  EXPECT_EQ(client_->send("GET", "/splash/2/99999X99999.png").status, 404u);
}

TEST_F(StartupApisTest, TheAdminApiSetsFieldsStatusAndMalformedBodies) {
  ASSERT_EQ(admin("POST", "/admin/version",
                  R"({"version":"9.0.0","updateStartDate":"2024-01-01","storeUrl":"https://apps.example/a"})")
                .status,
            200u);
  json v = json::parse(version().body);
  EXPECT_EQ(v["version"], "9.0.0");
  EXPECT_EQ(v["updateStartDate"], "2024-01-01");
  EXPECT_EQ(v["storeUrl"], "https://apps.example/a");
  EXPECT_EQ(v["code"], 200);

  // A null removes the field from the answer, and code may change from a number to a text. The
  // fields that aren't named keep their values.
  ASSERT_EQ(admin("POST", "/admin/version", R"({"storeUrl":null,"code":"404"})").status, 200u);
  v = json::parse(version().body);
  EXPECT_FALSE(v.contains("storeUrl"));
  EXPECT_EQ(v["code"], "404");

  // Unlike code, which is a field in the answer, httpStatus sets the status of the HTTP response
  // itself.
  ASSERT_EQ(admin("POST", "/admin/version", R"({"httpStatus":503})").status, 200u);
  EXPECT_EQ(version().status, 503u);
  // A set body is sent as it stands, even when it is broken JSON like this.
  ASSERT_EQ(admin("POST", "/admin/splash", R"({"body":"{\"code\":200,"})").status, 200u);
  EXPECT_EQ(splashInfo().body, "{\"code\":200,");
  // Stored while the set body still hides it. The null on the next line lifts that body, and the
  // answer then shows this one entry in place of the whole generated map.
  ASSERT_EQ(admin("POST", "/admin/splash", R"({"medias":{"750X1334":7}})").status, 200u);
  ASSERT_EQ(admin("POST", "/admin/splash", R"({"body":null})").status, 200u);
  EXPECT_EQ(json::parse(splashInfo().body)["result"]["medias"], json::parse(R"({"750X1334":7})"));

  // Deleting brings back the defaults, both for the status and for the version.
  ASSERT_EQ(admin("DELETE", "/admin/version").status, 200u);
  EXPECT_EQ(version().status, 200u);
  EXPECT_EQ(json::parse(version().body)["version"], "1.0.0");
}

TEST_F(StartupApisTest, BadAdminBodiesAreRefusedAndChangeNothing) {
  const std::string before = admin("GET", "/admin/version").body;
  // The last body pairs a valid version with a status out of range, so the fields must all be
  // checked before one is applied. The cookie with a line break would otherwise start a header
  // line of its own.
  for (const char* body : {R"({"httpStatus":"500"})", R"({"httpStatus":42})", R"({"delayMs":-1})",
                           R"({"delayMs":999999999})", R"({"body":5})", R"({"setCookie":5})",
                           R"({"setCookie":"a=1\r\nX: y"})", R"([1])", "not json",
                           R"({"version":"2.0.0","httpStatus":1000})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(admin("POST", "/admin/version", body).status, 400u);
  }
  EXPECT_EQ(admin("GET", "/admin/version").body, before);
}

TEST_F(StartupApisTest, ADelayedAnswerComesAfterItsDelay) {
  ASSERT_EQ(admin("POST", "/admin/version", R"({"delayMs":300})").status, 200u);
  // Only the least time is checked, because the longest depends on how busy the machine is. The
  // steady clock isn't moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  Reply r = version();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(r.status, 200u) << r.error;
  EXPECT_EQ(json::parse(r.body)["code"], 200);
}

TEST(SplashArtworkTest, TheVersionsGoRoundTheSeasonsEachWithItsNumber) {
  // The season follows from version - 1 modulo 4, counted upwards even below zero: 5 gives 0,
  // SPRING, and -2 gives -3, which wraps to 1, SUMMER. The % of C++ alone would leave -3.
  struct Case {
    long long version;
    const char* season;
  } cases[] = {{1, "SPRING"}, {2, "SUMMER"}, {3, "AUTUMN"}, {4, "WINTER"}, {5, "SPRING"}, {0, "WINTER"}, {-2, "SUMMER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string svg = splashSvg(750, 1334, c.version);
    EXPECT_EQ(svg.find("{{"), std::string::npos) << "every name is filled in";
    // The brackets on either side make the season the whole text of an element. The "<" after the
    // number below likewise keeps 1 from matching 10.
    EXPECT_NE(svg.find(std::string(">") + c.season + "<"), std::string::npos);
    EXPECT_NE(svg.find("Nº " + std::to_string(c.version) + "<"), std::string::npos);
  }
}

TEST(SplashArtworkTest, APictureIsDrawnAtTheSizeAskedTheSameForOneVersionAndOtherwiseForAnother) {
  std::string why;
  const auto one = splashPng(75, 160, 1, &why);
  ASSERT_TRUE(one) << why;
  EXPECT_EQ(pngSize(*one), std::make_pair(75u, 160u));
  EXPECT_TRUE(splashPng(75, 160, 1) == one);
  EXPECT_TRUE(splashPng(75, 160, 2) != one);
  // If nothing was drawn, the empty text gives {0, 0}, so the check fails without reading an empty
  // optional.
  EXPECT_EQ(pngSize(splashPng(64, 96, 1).value_or("")), std::make_pair(64u, 96u));
  // A width of zero gives no picture, and the reason is written to why.
  EXPECT_FALSE(splashPng(0, 10, 1, &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace merova::store::test
