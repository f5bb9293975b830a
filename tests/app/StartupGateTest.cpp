/*
 * Drives the app's start through a harness whose server answers are set per test, and checks what
 * it sends, logs, stores and shows. A start posts the splash request and gets the version check; a
 * higher splash version leads to an artwork download, and the version answer then either lets the
 * main screen in or puts up the forced-update card. Tests register routes before the launch, let
 * the queues run or move the clock, then read requests, log lines, defaults and trace events.
 * Version tests that need no launch call VersionManager directly, installing the app first where
 * they need its log or requests. The card lives on the shared VersionManager instance, so tests
 * reach it there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app/IntroViewController.h"
#include "app/StartupRequests.h"
#include "app/VersionManager.h"
#include "core/ServerAnswer.h"
#include "platform/Files.h"
#include "support/AppHarness.h"
#include "support/ReadOut.h"

namespace {

const std::string kSplashInfo = "https://127.0.0.1:8443/estore/kr/ko/getSplashVersion";
// The query belongs to the address the route is registered under, and the same text is expected in
// the "Valid URL" log line, so a change to the parameters shows up in both places.
const std::string kVersion = "https://127.0.0.1:8443/estore/kr/ko/getAppVersion?ncode=01&pcode=02";
const std::string kArtwork = "https://127.0.0.1:8443/art/";
const std::string kHome = "https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile&isAppConnect=Y";

platform::http::Response answer(int status, std::string body) {
  platform::http::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The size is in points. Tests that pass no options count on a screen of 375 x 667: the card's
// expected centre, 187.5 and 333.5, is half of that.
platform::PlatformOptions screen(double w, double h) {
  platform::PlatformOptions o;
  o.profile.screen = {w, h};
  return o;
}

// A PNG of w x h pixels of one colour: tells downloaded artwork from the fallbacks.
std::string pngOf(int w, int h, std::uint8_t red) {
  // Four bytes per pixel, all 0xFF at first; the loop below then overwrites the first byte of each
  // pixel. Tests mostly tell the pictures apart by width, since the stored fallback is 750 wide
  // and these are a few pixels.
  std::vector<std::uint8_t> px(static_cast<size_t>(w * h * 4), 0xFF);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = red;
  return platform::Image(w, h, std::move(px)).pngData().value();
}

// Both arguments are pasted in as raw JSON, so the caller decides the type: 6 announces a number
// and "6" with its quotes announces a text.
std::string splashAnswer(const std::string& version, const std::string& medias) {
  return R"({"code":200,"result":{"version":)" + version + R"(,"medias":)" + medias + "}}";
}

// The tab bar controller is tested for null first; without that, a window with no root controller
// would compare equal to a missing tab bar and count as shown.
bool mainShown(AppHarness& h) {
  auto& d = h.delegate();
  return d.m_tabBarController && d.window->rootViewController() == d.m_tabBarController;
}

// A line that is not there gives lines.size(), which is larger than any real index. Callers that
// compare positions must also check the last one against the size.
size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// Sets TZ for one test and puts the old value back.
struct TimeZone {
  // The time zone is state of the whole process, so the object must live as long as the dates it
  // is meant for are being worked out. The destructor restores it even when a failed ASSERT leaves
  // the test early.
  explicit TimeZone(const char* tz) {
    // The old value is copied into a string because the pointer from getenv may no longer hold
    // after setenv. An unset variable leaves saved empty, and the destructor then unsets TZ
    // instead of setting it to an empty text.
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ value before local times are computed.
    tzset();
  }
  ~TimeZone() {
    if (saved) setenv("TZ", saved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved;
};

// ---- the splash-information flow ---------------------------------------------------------

TEST(StartupGate, SendsTheSplashRequestThenTheVersionCheckThenShowsTheMainScreen) {
  AppHarness h;
  // The HTTP status is 200 but the code inside the body is 500, so no artwork is fetched and
  // exactly two requests remain to be compared.
  h.app.httpRoutes().route("POST", kSplashInfo, answer(200, R"({"code":500})"));
  h.app.httpRoutes().route("GET", kVersion, answer(200, R"({"code":200,"version":"1.0.0","updateStartDate":"2020-01-01"})"));
  h.launch();
  h.runUntilIdle();
  const auto& sent = h.app.httpRoutes().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url.absoluteString(), kSplashInfo);
  EXPECT_EQ(sent[0].body, "code=01&platformCode=02");
  // The whole header set is compared, so one extra header fails the test just as a missing one
  // does.
  EXPECT_EQ(sent[0].headers, (platform::http::Headers{{"Content-Type", "application/x-www-form-urlencoded"}}));
  EXPECT_EQ(sent[0].timeoutSeconds, 10);
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].url.absoluteString(), kVersion);
  EXPECT_TRUE(sent[1].body.empty());
  EXPECT_TRUE(sent[1].headers.empty());
  EXPECT_EQ(sent[1].timeoutSeconds, 10);
  EXPECT_TRUE(h.logged("[VersionManager] Valid URL: " + kVersion));
  EXPECT_TRUE(h.logged("[VersionManager] local: 1.0.0, remote: 1.0.0, updateStartDate: 2020-01-01"));
  const auto lines = h.logLines();
  const size_t order[] = {indexOf(lines, "setSubSplashImage"), indexOf(lines, "statusCode:200"),
                          indexOf(lines, "dicResult : {\"code\":500}"),
                          indexOf(lines, "[VersionManager] Valid URL: " + kVersion)};
  // Strictly rising positions plus the bound on the last one prove that all four lines were
  // logged: a missing line sits at lines.size(), and nothing after it could be larger.
  for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
  EXPECT_LT(order[3], lines.size());
  EXPECT_TRUE(mainShown(h));
}

// The process sends these before the launch; the gate's own requests must be
// the same, or they would not take the answers and would go out a second time.
TEST(StartupGate, TheRequestsSentAheadOfTheLaunchAreTheOnesTheGateSends) {
  AppHarness h;
  h.launch();
  h.runUntilIdle();
  // The list is compared by position as well as by content, so the splash request must stay first
  // and the version check second. Time-outs are compared too, as part of what makes two requests
  // the same.
  const auto ahead = startupRequests();
  const auto& sent = h.app.httpRoutes().requests();
  ASSERT_EQ(ahead.size(), 2u);
  ASSERT_GE(sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ahead[i].method, sent[i].method) << i;
    EXPECT_EQ(ahead[i].url.absoluteString(), sent[i].url.absoluteString()) << i;
    EXPECT_EQ(ahead[i].headers, sent[i].headers) << i;
    EXPECT_EQ(ahead[i].body, sent[i].body) << i;
    EXPECT_EQ(ahead[i].timeoutSeconds, sent[i].timeoutSeconds) << i;
  }
}

TEST(StartupGate, EverySplashAnswerFailureLogsItsLineKeepsTheArtworkAndReachesTheMainScreen) {
  // A transport error and a status of 500 end before the body is read, so they log no dicResult
  // line; a body that cannot be parsed logs "(null)" there. "too deep" is well-formed JSON, 200
  // arrays inside each other, refused for its depth. "too big" is kMaxBytes letters plus two
  // quotes, two bytes over the limit. In "result not object" the code is accepted, and the missing
  // version then shows as "(null)".
  struct Case {
    const char* name;
    std::optional<int> status;  // nullopt: transport error
    std::string body;
    std::optional<std::string> dicResult;  // the whole line; nullopt when the body is not read
    std::string line;  // begins the line after it; "" when the case has none of its own
  } cases[] = {
      {"down", std::nullopt, "", std::nullopt, "NSURLSessionDataTask error: "},
      {"500", 500, "{}", std::nullopt, "statusCode:500"},
      {"not json", 200, "<html>", "dicResult : (null)", "NSJSONSerialization error: "},
      {"too deep", 200, std::string(200, '[') + std::string(200, ']'), "dicResult : (null)", "NSJSONSerialization error: "},
      {"too big", 200, "\"" + std::string(server_answer::kMaxBytes, 'a') + "\"", "dicResult : (null)",
       "NSJSONSerialization error: "},
      {"array", 200, "[1]", "dicResult : [1]", ""},
      {"empty", 200, "{}", "dicResult : {}", ""},
      {"code 404", 200, R"({"code":404,"result":{"version":9}})", R"(dicResult : {"code":404,"result":{"version":9}})", ""},
      {"code text", 200, R"({"code":"abc","result":{"version":9}})", R"(dicResult : {"code":"abc","result":{"version":9}})",
       ""},
      {"result not object", 200, R"({"code":200,"result":[9]})", R"(dicResult : {"code":200,"result":[9]})",
       "splash currentVersion : (null), newVersion : (null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    if (c.status) h.app.httpRoutes().route("POST", kSplashInfo, answer(*c.status, c.body));
    else h.app.httpRoutes().fail("POST", kSplashInfo, platform::Error::url(platform::url_error::CannotConnectToHost, "down"));
    h.launch();
    h.runUntilIdle();
    const auto lines = h.logLines();
    auto startsWith = [](const std::string& prefix) {
      return [prefix](const std::string& l) { return l.rfind(prefix, 0) == 0; };
    };
    const auto dicResult = std::find_if(lines.begin(), lines.end(), startsWith("dicResult : "));
    if (c.dicResult) {
      ASSERT_NE(dicResult, lines.end());
      EXPECT_EQ(*dicResult, *c.dicResult);
    } else {
      // The streamed part is evaluated only when the check fails, that is, when the iterator
      // points at a real line, so the end iterator is not dereferenced.
      EXPECT_EQ(dicResult, lines.end()) << *dicResult;
    }
    if (!c.line.empty()) {
      // Starting at the dicResult line makes this a check of order as well: the case's own line
      // has to come after it. Where the body was not read, the search covers the whole log.
      const auto from = c.dicResult ? dicResult : lines.begin();
      EXPECT_NE(std::find_if(from, lines.end(), startsWith(c.line)), lines.end()) << c.line;
    }
    // A failed answer must leave the stored version unset; a version written here would keep a
    // later start from fetching the artwork announced under it.
    EXPECT_FALSE(h.defaults().object("SPLASH_VERSION"));
    EXPECT_EQ(h.app.httpRoutes().requests().size(), 2u) << "splash request and version check only";
    EXPECT_TRUE(mainShown(h));
  }
}

TEST(StartupGate, StoredAgainstAnnouncedSplashVersions) {
  // A download needs an announced version strictly above the stored one. Nothing stored counts as
  // 0, so "1" downloads and "0" does not. Texts count by their leading digits: "7abc" against
  // "8xyz" is 7 against 8, and "abc" is 0. What is stored afterwards is the announced value in its
  // own type, so the text "6" stays a text and the number 6 a number. A null announcement leaves
  // the stored value alone.
  struct Case {
    std::optional<platform::Value> stored;
    std::string announced;  // as JSON
    bool downloads;
    std::optional<platform::Value> after;
  } cases[] = {
      {std::nullopt, "1", true, platform::Value(1LL)},
      {std::nullopt, "0", false, std::nullopt},
      {platform::Value(5LL), "5", false, platform::Value(5LL)},
      {platform::Value(5LL), "4", false, platform::Value(5LL)},
      {platform::Value(5LL), "\"6\"", true, platform::Value("6")},
      {platform::Value("5"), "6", true, platform::Value(6LL)},
      {platform::Value("7abc"), "\"8xyz\"", true, platform::Value("8xyz")},
      {platform::Value("abc"), "\"1\"", true, platform::Value("1")},
      {platform::Value(-3LL), "\"-2\"", true, platform::Value("-2")},
      // Read as 32 bits: anything above saturates, so it is not above 2147483647.
      {platform::Value(2147483647LL), "4294967296", false, platform::Value(2147483647LL)},
      {platform::Value(1LL), "null", false, platform::Value(1LL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    AppHarness h;
    // The stored version has to be in the defaults before the launch reads it, so the installation
    // is made here and not left to launch().
    h.install();
    if (c.stored) h.defaults().set("SPLASH_VERSION", *c.stored);
    h.app.httpRoutes().route("POST", kSplashInfo,
                             answer(200, splashAnswer(c.announced, R"({"750X1334":")" + kArtwork + R"(a.png"})")));
    h.app.httpRoutes().route("GET", kArtwork + "a.png", answer(200, pngOf(3, 5, 0x10)));
    h.launch();
    h.runUntilIdle();
    const auto& sent = h.app.httpRoutes().requests();
    bool downloaded = std::any_of(sent.begin(), sent.end(), [](const auto& r) { return r.url.path() == "/art/a.png"; });
    EXPECT_EQ(downloaded, c.downloads);
    EXPECT_EQ(h.defaults().object("SPLASH_VERSION"), c.after);
    // Width 3 is the routed picture and 750 the fallback, so this shows which file is really
    // stored, not just which request went out.
    EXPECT_EQ(platform::Image::load(storedSplashPath())->width(), c.downloads ? 3 : 750);
    EXPECT_TRUE(mainShown(h));
  }
}

TEST(StartupGate, TheNewVersionIsOnDiskBeforeTheDownloadStarts) {
  AppHarness h;
  h.app.httpRoutes().route("POST", kSplashInfo, answer(200, splashAnswer("3", R"({"750X1334":")" + kArtwork + R"(a.png"})")));
  // The download fails after the version has been raised, which is the state the second start
  // below has to cope with.
  h.app.httpRoutes().fail("GET", kArtwork + "a.png", platform::Error::url(platform::url_error::TimedOut, "timed out"));
  h.launch();
  h.runUntilIdle();
  EXPECT_EQ(h.defaults().object("SPLASH_VERSION"), platform::Value(3LL));
  EXPECT_TRUE(h.logged("splash currentVersion : (null), newVersion : 3"));
  EXPECT_EQ(platform::Image::load(storedSplashPath())->width(), 750) << "a failed download writes nothing";
  EXPECT_TRUE(mainShown(h));

  // A second start on the same installation finds 3 stored and 3 announced, so it sends the two
  // startup requests and no download. Because the version is raised first, a failed download is
  // made up for only when the server announces a higher number.
  AppHarness next(sameInstallation(h));
  next.app.httpRoutes().route("POST", kSplashInfo, answer(200, splashAnswer("3", R"({"750X1334":")" + kArtwork + R"(a.png"})")));
  next.launch();
  next.runUntilIdle();
  EXPECT_TRUE(next.logged("splash currentVersion : 3, newVersion : 3"));
  EXPECT_EQ(next.app.httpRoutes().requests().size(), 2u) << "not tried again for the same version";
}

TEST(StartupGate, ScreenHeightsAgainstMediasEntries) {
  const std::string a = kArtwork + "a.png", b = kArtwork + "b.png", d = kArtwork + "default.png";
  // Height in points selects the key: 480 takes 640X960, 568 takes 640X1136, 736 takes 1242X2208
  // and, if that key is absent, 1440X2560. At 896 the key 1242X2688 wins over 1125X2436, which
  // serves when it stands alone. A key that is present but empty or not a text goes straight to
  // the 750X1334 default, not to the next key. Without a usable default nothing is fetched, nor is
  // anything for an http or file address.
  struct Case {
    double w, h;
    std::string medias;
    std::string expected;  // "" when nothing is downloaded
  } cases[] = {
      {320, 480, R"({"640X960":")" + a + R"(","750X1334":")" + d + R"("})", a},
      {320, 568, R"({"640X1136":")" + a + R"(","750X1334":")" + d + R"("})", a},
      {414, 736, R"({"1242X2208":")" + a + R"(","1440X2560":")" + b + R"(","750X1334":")" + d + R"("})", a},
      {414, 736, R"({"1440X2560":")" + b + R"(","750X1334":")" + d + R"("})", b},
      {414, 736, R"({"1242X2208":"","1440X2560":")" + b + R"(","750X1334":")" + d + R"("})", d},
      {414, 736, R"({"1242X2208":7,"1440X2560":")" + b + R"(","750X1334":")" + d + R"("})", d},
      {375, 812, R"({"1242X2688":")" + b + R"(","750X1334":")" + d + R"("})", b},
      {414, 896, R"({"1125X2436":")" + b + R"(","1242X2688":")" + a + R"("})", a},
      {414, 896, R"({"1125X2436":")" + b + R"("})", b},
      {375, 667, R"({"750X1334":")" + d + R"(","640X960":")" + a + R"("})", d},
      {390, 844, R"({"750X1334":")" + d + R"("})", d},
      {428, 926, R"({"640X960":")" + a + R"("})", ""},
      {428, 926, R"({})", ""},
      {428, 926, R"([")" + d + R"("])", ""},
      {375, 667, R"({"750X1334":"http://127.0.0.1:8443/art/default.png"})", ""},
      {375, 667, R"({"750X1334":"file:///etc/passwd"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.h) + " " + c.medias);
    AppHarness h(screen(c.w, c.h));
    h.app.httpRoutes().route("POST", kSplashInfo, answer(200, splashAnswer("1", c.medias)));
    // All three addresses answer with a picture, so a wrong choice appears as the wrong address in
    // the list and not as a failed request.
    for (const auto& u : {a, b, d}) h.app.httpRoutes().route("GET", u, answer(200, pngOf(2, 2, 0x20)));
    h.launch();
    h.runUntilIdle();
    std::vector<std::string> downloads;
    for (const auto& r : h.app.httpRoutes().requests())
      if (r.url.path().rfind("/art/", 0) == 0) downloads.push_back(r.url.absoluteString());
    // The whole list is compared, so fetching the candidate and the default together would fail as
    // well.
    if (c.expected.empty()) EXPECT_TRUE(downloads.empty());
    else EXPECT_EQ(downloads, std::vector<std::string>{c.expected});
    EXPECT_EQ(h.defaults().object("SPLASH_VERSION"), platform::Value(1LL)) << "raised even without a download";
    EXPECT_TRUE(mainShown(h));
  }
}

TEST(StartupGate, TheChoiceIsLoggedWithCandidateDefaultAndHeight) {
  // The function is called directly, without a launch. The height comes from its argument and not
  // from the screen: the second call passes 844 on this 736-point screen. A missing address is
  // returned as an empty text but logged as "(null)".
  AppHarness h(screen(414, 736));
  h.install();
  auto medias = nlohmann::json::parse(R"({"1440X2560":"https://x/b","750X1334":"https://x/d"})");
  EXPECT_EQ(splashImageAddress(medias, 736), "https://x/b");
  EXPECT_TRUE(h.logged(">>>>> requestSplashImage https://x/b, https://x/d, 736.000000"));
  EXPECT_EQ(splashImageAddress(nlohmann::json::parse(R"({"640X960":"https://x/a"})"), 844), "");
  EXPECT_TRUE(h.logged(">>>>> requestSplashImage (null), (null), 844.000000"));
}

TEST(StartupGate, DownloadsAreCheckedBeforeAnythingIsWritten) {
  // Each case breaks one condition. The 404 carries a good picture, so only the status can reject
  // it. The one over the cap is a good picture followed by 2048 zero bytes, against a limit of
  // 1024. The truncated one keeps 40 bytes, enough for the PNG signature and header chunk (8 + 25
  // = 33), so a look at the header alone would accept it.
  struct Case {
    const char* name;
    platform::http::Response response;
  } cases[] = {
      {"not an image", answer(200, "<html>not an image</html>")},
      {"status 404", answer(404, pngOf(2, 2, 1))},
      {"over the cap", answer(200, pngOf(64, 64, 1) + std::string(2048, '\0'))},
      {"truncated", answer(200, pngOf(30, 30, 1).substr(0, 40))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    SiteSettings s;
    // Lowered so that a small body can exceed it; the other three cases have to stay under 1024
    // bytes, or they would be rejected for their size and prove nothing about their own fault.
    s.splashDownloadLimit = 1024;
    setSiteSettings(s);
    h.app.httpRoutes().route("POST", kSplashInfo, answer(200, splashAnswer("1", R"({"750X1334":")" + kArtwork + R"(a.png"})")));
    h.app.httpRoutes().route("GET", kArtwork + "a.png", c.response);
    h.launch();
    h.runUntilIdle();
    EXPECT_EQ(platform::Image::load(storedSplashPath())->width(), 750);
    EXPECT_TRUE(mainShown(h));
  }
}

TEST(StartupGate, ANewImageIsOnDiskBeforeTheMainScreenIsBuiltAndIsTheDownloadedBytes) {
  AppHarness h;
  const std::string art = pngOf(4, 6, 0x33);
  h.app.httpRoutes().route("POST", kSplashInfo, answer(200, splashAnswer("2", R"({"750X1334":")" + kArtwork + R"(a.png"})")));
  // The download takes a while; the version check must wait for it.
  h.app.httpRoutes().route("GET", kArtwork + "a.png", answer(200, art), platform::Duration(3000));
  h.launch();
  // Running until idle does not move the clock, so the artwork that is due after 3000 ms is still
  // outstanding in the checks below.
  h.runUntilIdle();
  // The version request went out with the splash request; its answer is
  // there, but neither read nor logged before the image is written.
  ASSERT_EQ(h.app.httpRoutes().requests().size(), 3u);
  EXPECT_EQ(h.app.httpRoutes().requests()[1].url.absoluteString(), kVersion);
  EXPECT_EQ(h.app.httpRoutes().requests()[2].url.absoluteString(), kArtwork + "a.png");
  EXPECT_FALSE(h.logged("[VersionManager] Valid URL: " + kVersion));
  EXPECT_FALSE(h.logged("[VersionManager] local: 1.0.0, remote: 1.0.0, updateStartDate: 2020-01-01"));
  EXPECT_FALSE(mainShown(h));
  h.app.advance(platform::Duration(3000));
  h.runUntilIdle();
  // The file is compared byte for byte with the body sent, so decoding the picture and writing it
  // out again would not pass.
  EXPECT_EQ(platform::files::readRegular(storedSplashPath(), 1 << 20).value(), art);
  EXPECT_EQ(h.app.httpRoutes().requests().size(), 3u) << "the answer sent ahead is the one used";
  EXPECT_TRUE(h.logged("[VersionManager] Valid URL: " + kVersion));
  EXPECT_TRUE(mainShown(h));
  // The main screen's overlay shows the new artwork at once.
  auto shown = splashArtwork();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width(), 4);
}

TEST(StartupGate, AStoreSlowerThanTheTimeOutStillReachesTheMainScreen) {
  AppHarness h;
  // Both answers are due after 60 seconds, far beyond the requests' ten-second time-out, so the
  // time-out alone decides. At 9999 ms the start is still waiting and one millisecond later both
  // requests have failed.
  h.app.httpRoutes().route("POST", kSplashInfo, answer(200, splashAnswer("1", "{}")), platform::Duration(60000));
  h.app.httpRoutes().route("GET", kVersion, answer(200, "{}"), platform::Duration(60000));
  h.launch();
  h.app.advance(platform::Duration(9999));
  EXPECT_FALSE(mainShown(h));
  h.app.advance(platform::Duration(1));
  h.runUntilIdle();
  EXPECT_TRUE(h.logged("NSURLSessionDataTask error: The request timed out."));
  // Both went out together: one time-out, not two in a row.
  EXPECT_TRUE(h.logged("[VersionManager] API error: The request timed out."));
  EXPECT_TRUE(mainShown(h));
  // Another ten seconds pass, the span a second time-out in a row would have needed, and the
  // outcome must not change.
  h.app.advance(platform::Duration(10000));
  h.runUntilIdle();
  EXPECT_TRUE(h.logged("[VersionManager] API error: The request timed out."));
  EXPECT_TRUE(mainShown(h));
  EXPECT_FALSE(h.defaults().object("SPLASH_VERSION"));
}

// ---- the version check ---------------------------------------------------------------------

TEST(VersionManager, EveryFailureGivesTheGoAheadOnTheMainQueueWithItsLogLine) {
  // Every row ends in a go-ahead, so a server that is down or answers nonsense does not keep the
  // app from starting. The checks run in the order code, then fields, then date: a record with
  // version 9.0.0 but no code stops at the code, the text "200" is accepted as a code, and a
  // version given as a number counts as missing. With slashes in the date even a higher version
  // forces nothing.
  struct Case {
    const char* name;
    std::optional<int> status;
    std::string body;
    std::string line;
  } cases[] = {
      {"down", std::nullopt, "", "[VersionManager] API error: refused"},
      {"500", 500, "", "[VersionManager] HTTP status: 500"},
      {"garbage", 200, "\x01\x02garbage", "[VersionManager] JSON parse error: "
                                          "The data couldn't be read because it isn't in the correct format."},
      {"empty body", 200, "", "[VersionManager] JSON parse error: "
                              "The data couldn't be read because it isn't in the correct format."},
      {"array", 200, "[1,2]", "[VersionManager] JSON parse error: "},
      {"null", 200, "null", "[VersionManager] JSON parse error: "},
      {"empty object", 200, "{}", "[VersionManager] Server response code: (null)"},
      {"no code", 200, R"({"version":"9.0.0"})", "[VersionManager] Server response code: (null)"},
      {"code 404", 200, R"({"code":404})", "[VersionManager] Server response code: 404"},
      {"code text", 200, R"({"code":"oops"})", "[VersionManager] Server response code: oops"},
      {"no version", 200, R"({"code":200,"updateStartDate":"2020-01-01"})",
       "[VersionManager] Missing version or updateStartDate"},
      {"version number", 200, R"({"code":"200","version":9,"updateStartDate":"2020-01-01"})",
       "[VersionManager] Missing version or updateStartDate"},
      {"no date", 200, R"({"code":200,"version":"9.0.0"})", "[VersionManager] Missing version or updateStartDate"},
      {"slashes", 200, R"({"code":200,"version":"9.0.0","updateStartDate":"2024/01/01"})",
       "[VersionManager] Invalid forceStartDate format: 2024/01/01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.install();
    if (c.status) h.app.httpRoutes().route("GET", kVersion, answer(*c.status, c.body));
    else h.app.httpRoutes().fail("GET", kVersion, platform::Error::url(platform::url_error::CannotConnectToHost, "refused"));
    int calls = 0;
    bool onMain = false, value = false;
    // The callback writes to locals of this pass by reference, so the queue has to be drained
    // before the pass ends.
    VersionManager::sharedInstance().checkVersionWithCompletion([&](bool go) {
      ++calls;
      value = go;
      onMain = platform::mainQueue().isCurrent();
    });
    EXPECT_EQ(calls, 0) << "the answer never comes inside the call";
    h.runUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(value);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(h.logged(c.line)) << c.line;
    EXPECT_FALSE(VersionManager::sharedInstance().forceUpdateOverlay);
  }
}

TEST(VersionManager, AnAddressThatDoesNotFormGivesTheGoAheadAtOnce) {
  AppHarness h;
  SiteSettings s;
  // The space in the host keeps the address from forming, so there is no request to wait for.
  s.baseUrl = "https://exa mple.com";
  setSiteSettings(s);
  h.install();
  int calls = 0;
  // Adding the bool counts go-aheads only, so a call with false would leave the sum at 0. Unlike
  // the failures above, this answer arrives inside the call, so a caller must have its state ready
  // before it asks.
  VersionManager::sharedInstance().checkVersionWithCompletion([&](bool go) { calls += go; });
  EXPECT_EQ(calls, 1) << "called before the check returns";
  EXPECT_TRUE(h.logged("[VersionManager] Invalid URL: https://exa mple.com/estore/kr/ko/getAppVersion?ncode=01&pcode=02"));
  EXPECT_TRUE(h.app.httpRoutes().requests().empty());
}

TEST(VersionManager, VersionPairs) {
  const auto past = std::chrono::system_clock::from_time_t(4102444800);  // 2100-01-01, any date is reached
  // Three parts are compared as numbers, so 3.9 is below 3.10 and a fourth part is ignored.
  // Missing, empty or non-numeric parts count as 0: "3.2" equals "3.2.0" and "1..1" is 1.0.1.
  // Trailing letters are dropped, so "1.2abc.0" is 1.2.0 and lies below 1.3. A negative part stays
  // negative, which puts "1.-1" below "1.0". A remote part too long for 64 bits does not rank
  // above the largest 64-bit number.
  struct Case {
    const char* local;
    const char* remote;
    bool forced;
  } cases[] = {
      {"3.2.1", "3.2.1", false},   {"3.2", "3.2.0", false},     {"3.9", "3.10", true},
      {"3.2.1.5", "3.2.1.9", false}, {"4.0.0", "3.9.9", false}, {"3.2.1", "3.2.2", true},
      {"3", "3.0.1", true},        {"", "0.0.1", true},         {"1.x", "1.0.1", true},
      {"1.2abc.0", "1.3", true},   {"2.0", "10.0", true},       {"10.0", "9.99", false},
      {"1.0.0", "1..1", true},     {"1.0.9223372036854775807", "1.0.99999999999999999999", false},
      {"1.-1", "1.0", true},       {"1.0.0", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VersionManager::isForceUpdateRequiredWithLocal(c.local, c.remote, "2020-01-01", past), c.forced)
        << c.local << " vs " << c.remote;
}

TEST(VersionManager, TheStartDateIsTheStartOfThatDayInTheLocalTimeZone) {
  AppHarness h;
  h.install();
  // Declared after the harness and so destroyed before it: the old zone is back by the time the
  // harness is torn down.
  TimeZone seoul("Asia/Seoul");  // UTC+9, no daylight saving
  using std::chrono::seconds;
  // 2026-03-10 00:00 in Seoul is 2026-03-09 15:00 UTC.
  const auto midnight = std::chrono::system_clock::from_time_t(1773068400);
  // The date is a lower bound, reached at midnight exactly and not one second earlier. A one-digit
  // month is accepted, while slashes, a time after the date, a leading space and an empty text are
  // refused. The slashed date is tried 400 days later, so only its format can explain the false.
  // If 2026-02-30 were rolled over to 2 March it would already be past and would force the update.
  struct Case {
    const char* date;
    std::chrono::system_clock::time_point now;
    bool forced;
  } cases[] = {
      {"2026-03-10", midnight, true},
      {"2026-03-10", midnight - seconds(1), false},
      {"2026-03-10", midnight + seconds(86399), true},
      {"2026-03-11", midnight, false},
      {"2026-03-09", midnight, true},
      {"2026-3-10", midnight, true},
      {"2026/03/10", midnight + seconds(86400 * 400), false},
      {"2026-02-30", midnight, false},
      {"2026-13-01", midnight, false},
      {"2026-03-10T00:00", midnight, false},
      {" 2026-03-10", midnight, false},
      {"", midnight, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VersionManager::isForceUpdateRequiredWithLocal("1.0", "2.0", c.date, c.now), c.forced) << c.date;
  EXPECT_TRUE(h.logged("[VersionManager] Invalid forceStartDate format: 2026/03/10"));
  EXPECT_TRUE(h.logged("[VersionManager] Invalid forceStartDate format: 2026-02-30"));
}

// The field is pasted in with its own leading comma, and an empty argument leaves storeUrl out
// altogether. Version 9.0.0 is above the local 1.0.0 and the date is long past, so this record
// forces the update.
std::string forcedRecord(const std::string& storeUrlField) {
  return R"({"code":200,"version":"9.0.0","updateStartDate":"2020-01-01")" + storeUrlField + "}";
}

TEST(VersionManager, AForcedUpdateCoversTheSplashWithTheCardAndNeverShowsTheMainScreen) {
  AppHarness h;
  h.app.httpRoutes().route("GET", kVersion, answer(200, forcedRecord(R"(,"storeUrl":"https://apps.example/app/id1?x=1")")));
  h.launch();
  h.runUntilIdle();
  // A further second, so that a main screen arriving late would be caught too.
  h.app.advance(platform::Duration(1000));
  EXPECT_FALSE(mainShown(h));
  auto& d = h.delegate();
  EXPECT_EQ(d.window->rootViewController(), d.introViewController);
  auto dim = VersionManager::sharedInstance().forceUpdateOverlay;
  ASSERT_TRUE(dim);
  EXPECT_EQ(dim->frame(), d.window->bounds());
  EXPECT_EQ(dim->backgroundColor(), (platform::Color{0, 0, 0, 0.4}));
  EXPECT_EQ(dim->alpha(), 1);
  // Later subviews are drawn over earlier ones, so the last place means nothing covers the dim
  // view.
  EXPECT_EQ(dim->superview()->subviews().back(), dim) << "on top of everything";
  ASSERT_EQ(dim->subviews().size(), 1u);
  auto card = dim->subviews()[0];
  EXPECT_EQ(card->frame().size.width, 270);
  EXPECT_EQ(card->layer().cornerRadius(), 14);
  EXPECT_EQ(card->backgroundColor(), platform::Color::white());
  // 135 is half the card's width of 270, so its left edge is at 187.5 - 135 = 52.5.
  EXPECT_DOUBLE_EQ(card->frame().origin.x + 135, 187.5);
  EXPECT_DOUBLE_EQ(card->frame().origin.y + card->frame().size.height / 2, 333.5);
  // The order is title, message, separator, button. Other tests fetch the button as subview 3, so
  // a view inserted before it would break them.
  ASSERT_EQ(card->subviews().size(), 4u);
  auto* title = dynamic_cast<platform::ui::Label*>(card->subviews()[0].get());
  auto* message = dynamic_cast<platform::ui::Label*>(card->subviews()[1].get());
  auto separator = card->subviews()[2];
  auto* button = dynamic_cast<platform::ui::Button*>(card->subviews()[3].get());
  ASSERT_TRUE(title && message && button);
  EXPECT_EQ(title->text(), "최신버전 업데이트");
  EXPECT_EQ(title->content().font, (platform::ui::Font{17, true}));
  EXPECT_EQ(title->frame().origin, (platform::Point{16, 24}));
  // The card's 270 points less a margin of 16 on both sides.
  EXPECT_EQ(title->frame().size.width, 238);
  EXPECT_EQ(message->text(), "더 나은 서비스를 위하여 앱의 업데이트가 필요합니다.");
  // Zero means no limit on the number of lines; with a limit of one the message would be cut and
  // not wrapped.
  EXPECT_EQ(message->content().numberOfLines, 0);
  EXPECT_EQ(message->frame().origin.y, title->frame().origin.y + title->frame().size.height + 14);
  EXPECT_GT(message->frame().size.height, platform::ui::lineHeight({13, false})) << "wraps at 238 points";
  EXPECT_EQ(separator->frame(),
            (platform::Rect{0, message->frame().origin.y + message->frame().size.height + 20, 270, 0.5}));
  EXPECT_EQ(separator->backgroundColor(), (platform::Color{0.85, 0.85, 0.85, 1}));
  EXPECT_EQ(button->title().text, "확인");
  EXPECT_EQ(button->frame(), (platform::Rect{0, separator->frame().origin.y + 0.5, 270, 44}));
  EXPECT_EQ(button->frame().origin.y + 44, card->frame().size.height) << "flush with the bottom";
  EXPECT_TRUE(h.logged("[VersionManager] local: 1.0.0, remote: 9.0.0, updateStartDate: 2020-01-01"));
}

TEST(VersionManager, TheCardIsReadAsAModalDialogAloneOverTheSplash) {
  using T = platform::ui::AccessibilityTrait;
  AppHarness h;
  h.app.httpRoutes().route("GET", kVersion, answer(200, forcedRecord(R"(,"storeUrl":"https://apps.example/app/id1")")));
  h.launch();
  h.runUntilIdle();
  h.app.advance(platform::Duration(1000));
  ASSERT_TRUE(VersionManager::sharedInstance().forceUpdateOverlay);
  const std::string message = "더 나은 서비스를 위하여 앱의 업데이트가 필요합니다.";
  // The list is compared as a whole, so the splash underneath must not be read as an element of
  // its own while the card is up.
  EXPECT_EQ(readOut(*h.app.screen()), (std::vector<ReadElement>{
                                          {"최신버전 업데이트", T::Modal, std::nullopt, message},
                                          {"최신버전 업데이트", T::StaticText},
                                          {message, T::StaticText},
                                          {"확인", T::Button},
                                      }));
}

TEST(IntroViewController, TheSplashIsReadAsTheAppsBusyImageWhileItStands) {
  using T = platform::ui::AccessibilityTrait;
  AppHarness h;
  h.install();
  h.launch();
  const auto name = platform::mainBundle().infoValue("CFBundleDisplayName");
  ASSERT_TRUE(name && name->asString());
  const std::string app = *name->asString();
  // The first screen's picture, then the main screen's overlay that shows it on.
  const auto intro = h.delegate().introViewController->launchImageView->accessibility();
  EXPECT_EQ(ReadElement({intro.label.value_or(""), intro.traits}), ReadElement({app, T::Image | T::Busy}));
  h.runUntilIdle();
  EXPECT_EQ(readOut(*h.app.screen()), std::vector<ReadElement>{ReadElement({app, T::Image | T::Busy})});
  h.app.advance(platform::Duration(3000));  // it fades
  h.runUntilIdle();
  for (const auto& e : readOut(*h.app.screen())) EXPECT_NE(e.label, app) << "the fading splash is still read";
}

TEST(VersionManager, AnAddressThatArrivesUnderAForcedUpdateStaysHeld) {
  AppHarness h;
  h.app.httpRoutes().route("GET", kVersion, answer(200, forcedRecord(R"(,"storeUrl":"https://apps.example/a")")));
  h.launch({{platform::ui::kLaunchOptionsURLKey, platform::Value("merovaostan://127.0.0.1:8443/estore/first")}});
  h.app.advance(platform::Duration(1000));
  ASSERT_TRUE(VersionManager::sharedInstance().forceUpdateOverlay);
  // The app was launched with one address and now gets a second. Only the later one is held at the
  // end, with the app's own scheme replaced by https.
  h.app.open("merovaostan://127.0.0.1:8443/estore/second");
  h.app.advance(platform::Duration(1000));
  EXPECT_FALSE(mainShown(h));
  // The start page loaded ahead went with its web view; no page loads under the card.
  EXPECT_FALSE(h.delegate().mainView);
  // The engine of a web view that has gone is listed as null, so this shows that no web view is
  // left alive behind the card.
  for (const auto* engine : h.app.webEngines()) EXPECT_EQ(engine, nullptr);
  for (const auto& e : h.app.traceEvents("request")) EXPECT_EQ(e["url"], kHome) << "only the start page, if that";
  EXPECT_EQ(h.delegate().pendingAddress().held(), "https://127.0.0.1:8443/estore/second");
}

TEST(VersionManager, TheButtonOpensTheEncodedWebAddressThenExitsZero) {
  // The address is percent-encoded before it is opened, which turns the space into %20 and the #
  // into %23. When the field is missing, empty, not a text or not a web address, nothing is
  // opened, yet the tap still ends the app with code 0.
  struct Case {
    std::string storeUrlField;
    std::vector<std::string> opened;
  } cases[] = {
      {R"(,"storeUrl":"https://apps.example/kr/app/id1?x=1")", {"https://apps.example/kr/app/id1?x=1"}},
      {R"(,"storeUrl":"https://apps.example/앱 #1")", {"https://apps.example/%EC%95%B1%20%231"}},
      {"", {}},
      {R"(,"storeUrl":"")", {}},
      {R"(,"storeUrl":42)", {}},
      {R"(,"storeUrl":"file:///etc/passwd")", {}},
      {R"(,"storeUrl":"merovaostan://home")", {}},
      {R"(,"storeUrl":"not an address")", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storeUrlField);
    AppHarness h;
    h.app.httpRoutes().route("GET", kVersion, answer(200, forcedRecord(c.storeUrlField)));
    h.launch();
    h.runUntilIdle();
    auto dim = VersionManager::sharedInstance().forceUpdateOverlay;
    ASSERT_TRUE(dim);
    auto* button = dynamic_cast<platform::ui::Button*>(dim->subviews()[0]->subviews()[3].get());
    ASSERT_TRUE(button);
    // The exit code is optional: no value means the app is still running, which differs from the 0
    // expected after the tap.
    EXPECT_FALSE(h.app.applicationPeer().exitCode());
    button->sendTouchUpInside();
    h.runUntilIdle();
    EXPECT_EQ(h.app.applicationPeer().opened(), c.opened);
    EXPECT_EQ(h.app.applicationPeer().exitCode(), 0);
    EXPECT_FALSE(mainShown(h));
  }
}

TEST(VersionManager, ExitsOnlyOnceTheDesktopHasAnswered) {
  AppHarness h;
  h.app.httpRoutes().route("GET", kVersion, answer(200, forcedRecord(R"(,"storeUrl":"https://apps.example/a")")));
  h.launch();
  h.runUntilIdle();
  auto dim = VersionManager::sharedInstance().forceUpdateOverlay;
  ASSERT_TRUE(dim);
  // The cast is to a reference, so a subview of another type throws here instead of giving a null
  // pointer. The queue is deliberately not run before the next check.
  dynamic_cast<platform::ui::Button&>(*dim->subviews()[0]->subviews()[3]).sendTouchUpInside();
  EXPECT_FALSE(h.app.applicationPeer().exitCode()) << "the open's answer comes later";
  h.runUntilIdle();
  EXPECT_EQ(h.app.applicationPeer().exitCode(), 0);
}

TEST(VersionManager, WhenTheDesktopCannotOpenTheStoreTheCardStaysWithTheAddressToCopyAndATapTriesAgain) {
  AppHarness h;
  h.app.httpRoutes().route("GET", kVersion, answer(200, forcedRecord(R"(,"storeUrl":"https://apps.example/앱")")));
  h.launch();
  h.runUntilIdle();
  auto dim = VersionManager::sharedInstance().forceUpdateOverlay;
  ASSERT_TRUE(dim);
  auto card = dim->subviews()[0];
  auto& button = dynamic_cast<platform::ui::Button&>(*card->subviews()[3]);
  // Copied before the first tap, because the card's frame changes when the note is added.
  const double heightBefore = card->frame().size.height;
  h.app.applicationPeer().canOpen = [](const platform::URL&) { return false; };
  // The second tap goes through the same failure with the note already there, and must neither add
  // another one nor move the layout off its rules.
  for (int tap = 1; tap <= 2; ++tap) {
    SCOPED_TRACE(tap);
    button.sendTouchUpInside();
    h.runUntilIdle();
    EXPECT_FALSE(h.app.applicationPeer().exitCode()) << "nothing opened, so the app stays";
    EXPECT_EQ(VersionManager::sharedInstance().forceUpdateOverlay, dim);
    EXPECT_EQ(dim->superview()->subviews().back(), dim);
    // The note and the address are appended as subviews 4 and 5, behind the button in the list
    // though above it on screen, so the first four keep their indexes.
    ASSERT_EQ(card->subviews().size(), 6u) << "one note, however often it fails";
    auto* message = dynamic_cast<platform::ui::Label*>(card->subviews()[1].get());
    auto* note = dynamic_cast<platform::ui::Label*>(card->subviews()[4].get());
    auto* address = dynamic_cast<platform::ui::Label*>(card->subviews()[5].get());
    ASSERT_TRUE(message && note && address);
    EXPECT_EQ(note->text(), "스토어를 열 수 없습니다. 아래 주소를 브라우저에서 열어 주세요.");
    EXPECT_EQ(address->text(), "https://apps.example/%EC%95%B1");
    EXPECT_TRUE(address->content().selectable);
    EXPECT_FALSE(note->content().selectable);
    // Under the message, in order, and the separator and the button below them, flush with the card's bottom.
    EXPECT_GE(note->frame().origin.y, message->frame().origin.y + message->frame().size.height);
    EXPECT_GE(address->frame().origin.y, note->frame().origin.y + note->frame().size.height);
    const auto& separator = card->subviews()[2];
    // The same gap of 20 that the separator first had below the message is now measured from the
    // address, and the button and the card's bottom edge follow from there.
    EXPECT_EQ(separator->frame().origin.y, address->frame().origin.y + address->frame().size.height + 20);
    EXPECT_EQ(button.frame().origin.y, separator->frame().origin.y + 0.5);
    EXPECT_EQ(button.frame().origin.y + 44, card->frame().size.height);
    EXPECT_GT(card->frame().size.height, heightBefore);
    EXPECT_DOUBLE_EQ(card->frame().origin.y + card->frame().size.height / 2, 333.5) << "still centred";
  }
  const auto failed = h.app.traceEvents("forceUpdate").back();
  EXPECT_EQ(failed["phase"], "openFailed");
  EXPECT_EQ(failed["storeUrl"], "https://apps.example/%EC%95%B1");
  EXPECT_TRUE(h.logged("[VersionManager] could not open the store address: https://apps.example/%EC%95%B1"));

  // Once the desktop can open it, the next tap opens it and the app ends.
  h.app.applicationPeer().canOpen = [](const platform::URL&) { return true; };
  button.sendTouchUpInside();
  h.runUntilIdle();
  EXPECT_EQ(h.app.applicationPeer().exitCode(), 0);
  // The two refused attempts are recorded as well, so the successful tap makes three.
  EXPECT_EQ(h.app.applicationPeer().opened().size(), 3u);
}

// A slow store: after two seconds on the launch image a spinner says the app is at work, until the answer.
TEST(StartupGate, ASpinnerShowsOnTheLaunchImageOnlyWhileTheStartWaitsLongerThanTwoSeconds) {
  // The first answer comes at 1900 ms, before the two-second mark, so no spinner is ever made. The
  // second comes late and leads to the main screen, the third comes late and leads to the
  // forced-update card; the spinner has to stop in both.
  struct Case {
    int answerMs;
    bool forced;
    bool spins;
  } cases[] = {{1900, false, false}, {8000, false, true}, {5000, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answerMs);
    AppHarness h;
    const std::string record = c.forced ? forcedRecord("") : R"({"code":200,"version":"1.0.0","updateStartDate":"2020-01-01"})";
    h.app.httpRoutes().route("GET", kVersion, answer(200, record), platform::Duration(c.answerMs));
    h.launch();
    auto intro = h.delegate().introViewController;
    // One millisecond short of the delay, and then the last one, so the moment of appearance is
    // pinned exactly.
    h.app.advance(IntroViewController::kWaitingIndicatorDelay - platform::Duration(1));
    EXPECT_FALSE(intro->waitingIndicator) << "not before two seconds";
    h.app.advance(platform::Duration(1));
    // Keeps its own hold on the spinner, so its stopped and hidden state can still be read after
    // the answer.
    auto spinner = intro->waitingIndicator;
    ASSERT_EQ(static_cast<bool>(spinner), c.spins);
    if (spinner) {
      EXPECT_TRUE(spinner->isAnimating());
      EXPECT_FALSE(spinner->isHidden());
      EXPECT_EQ(spinner->superview(), intro->view());
      EXPECT_EQ(intro->view()->subviews().back(), spinner) << "on the launch image";
      EXPECT_DOUBLE_EQ(spinner->frame().origin.x + spinner->frame().size.width / 2, 187.5);
      EXPECT_FALSE(spinner->isUserInteractionEnabled());
    }
    // Counted from the two-second mark, so the clock ends well past the answer: for 8000 ms it
    // stands at 2000 + 9000 = 11000.
    h.app.advance(platform::Duration(c.answerMs + 1000));
    EXPECT_EQ(mainShown(h), !c.forced);
    if (spinner) {
      EXPECT_FALSE(spinner->isAnimating()) << "the answer stops it";
      EXPECT_TRUE(spinner->isHidden());
    }
    const auto traced = h.app.traceEvents("launchSpinner");
    ASSERT_EQ(traced.size(), c.spins ? 2u : 0u);
    if (c.spins) {
      EXPECT_EQ(traced[0]["phase"], "shown");
      EXPECT_EQ(traced[1]["phase"], "hidden");
    }
  }
}

TEST(VersionManager, PercentEncodingKeepsOnlyTheQueryAllowedSet) {
  EXPECT_EQ(percentEncodedForQuery("https://a.b/c?d=e&f=g+h"), "https://a.b/c?d=e&f=g+h");
  // The percent sign is encoded too, so text that is already encoded would be encoded a second
  // time: %20 would become %2520.
  EXPECT_EQ(percentEncodedForQuery("a b#c%d\"<>[]{}|^`\\"), "a%20b%23c%25d%22%3C%3E%5B%5D%7B%7D%7C%5E%60%5C");
  EXPECT_EQ(percentEncodedForQuery("~!$&'()*,;=:@/?-._"), "~!$&'()*,;=:@/?-._");
  // Encoding works on the UTF-8 bytes, so one Korean syllable gives three escapes, with hex digits
  // in upper case.
  EXPECT_EQ(percentEncodedForQuery("\xEC\x95\xB1"), "%EC%95%B1");
}

}  // namespace
