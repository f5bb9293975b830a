// The start-up gate of the real app against the demo store: new splash
// artwork, and stores that fail in every way still reaching the shop.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "AppProcess.h"
#include "DesktopInput.h"
#include "ScreenshotPixels.h"
#include "StoreEndToEnd.h"
#include "StoreProcess.h"
#include "platform/Files.h"
#include "platform/Image.h"
#include "platform/posix/PlistUserDefaults.h"

namespace {

using merova::store::test::StoreProcess;
using nlohmann::json;

class StartupGateEndToEnd : public StoreEndToEnd {
 protected:
  std::string container() const { return dir.path() + "/app"; }
  AppRun run(const std::vector<std::string>& extra, const std::string& name) {
    std::vector<std::string> all = appArgs("app");
    all.insert(all.end(), extra.begin(), extra.end());
    AppRun r = runApp(all, dir.path() + "/" + name + ".trace.jsonl");
    EXPECT_TRUE(r.finished) << r.stderrText;
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    return r;
  }
  void admin(const std::string& path, const json& body) {
    auto reply = client->send("POST", path, body.dump());
    ASSERT_EQ(reply.status, 200u) << reply.body;
  }
  std::string storedSplash() {
    return platform::files::readRegular(container() + "/Documents/new_splash.png", 64 << 20).value().value_or("");
  }
  // The main screen became the root.
  static bool reachedMain(const AppRun& r) { return !r.first("screen", {{"root", "TabBarController"}}).is_null(); }
  // The colour of the store's artwork for a version where the ground shows plain.
  std::vector<std::uint8_t> artworkColour(long long version);
};

// Across the middle between the artwork's brand and its tagline: no text, no motif.
constexpr double kPlainGroundY = 0.1875;

std::vector<std::uint8_t> pixel(const platform::Image& image, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * image.width() + x) * 4;
  return {image.rgba()[at], image.rgba()[at + 1], image.rgba()[at + 2]};
}

std::vector<std::uint8_t> StartupGateEndToEnd::artworkColour(long long version) {
  auto image = platform::Image::decode(client->send("GET", "/splash/" + std::to_string(version) + "/750X1334.png").body);
  if (!image) {
    ADD_FAILURE() << "the store's artwork for version " << version << " does not decode";
    return {0, 0, 0};
  }
  return pixel(*image, image->width() / 2, static_cast<int>(image->height() * kPlainGroundY));
}

// True when the pixel is the colour over white at one opacity for all three
// channels, as the splash overlay shows while it fades.
bool showsColour(const std::vector<std::uint8_t>& px, const std::vector<std::uint8_t>& colour) {
  double lo = 2, hi = -1;
  for (int c = 0; c < 3; ++c) {
    if (colour[c] > 245) continue;
    const double a = (255.0 - px[c]) / (255.0 - colour[c]);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  return lo > 0.2 && hi - lo < 0.06;
}

TEST_F(StartupGateEndToEnd, ANewSplashVersionIsStoredBeforeTheMainScreenAndShownAtTheNextStart) {
  const std::string first = dir.path() + "/first.png", second = dir.path() + "/second.png";
  admin("/admin/splash", {{"version", 3}});
  AppRun a = run({"--quit-after-load=0.5", "--screenshot", first}, "a");
  EXPECT_TRUE(reachedMain(a)) << a.stderrText;
  EXPECT_TRUE(a.logged("splash currentVersion : (null), newVersion : 3"));
  EXPECT_TRUE(storedSplash() == client->send("GET", "/splash/3/750X1334.png").body) << "the store's bytes, as sent";
  // The image was written before the version check, so before the main screen.
  const json version = a.first("log", {{"line", "[VersionManager] Valid URL: " + base() +
                                                     "/estore/kr/ko/getAppVersion?ncode=01&pcode=02"}});
  ASSERT_FALSE(version.is_null());
  EXPECT_LT(version["t"].get<double>(), a.first("screen", {{"root", "TabBarController"}})["t"].get<double>());
  platform::PlistUserDefaults defaults(container() + "/Library/Preferences/com.merova.shop.plist");
  EXPECT_EQ(defaults.object("SPLASH_VERSION"), platform::Value(3LL));
  // The overlay of this start already shows version 3: it is built after the write.
  auto shot = platform::Image::load(first);
  ASSERT_TRUE(shot);
  const auto px = pixel(*shot, shot->width() / 2, static_cast<int>(shot->height() * kPlainGroundY));
  EXPECT_TRUE(showsColour(px, artworkColour(3)));
  EXPECT_FALSE(showsColour(px, artworkColour(4)));

  admin("/admin/splash", {{"version", 4}});
  AppRun b = run({"--quit-after-load=0.5", "--screenshot", second}, "b");
  EXPECT_TRUE(reachedMain(b));
  EXPECT_TRUE(storedSplash() == client->send("GET", "/splash/4/750X1334.png").body);
  auto next = platform::Image::load(second);
  ASSERT_TRUE(next);
  const auto px2 = pixel(*next, next->width() / 2, static_cast<int>(next->height() * kPlainGroundY));
  EXPECT_TRUE(showsColour(px2, artworkColour(4)));
  EXPECT_FALSE(showsColour(px2, artworkColour(3)));
  EXPECT_NE(artworkColour(3), artworkColour(4));
}

TEST_F(StartupGateEndToEnd, AStoreThatFailsStillReachesTheMainScreenWithTheArtworkKept) {
  struct Case {
    const char* name;
    json splash, version;
    std::string line;
  } cases[] = {
      {"500", {{"httpStatus", 500}}, {{"httpStatus", 500}}, "[VersionManager] HTTP status: 500"},
      {"garbage", {{"body", "\x01garbage{"}}, {{"body", "<html>"}}, "[VersionManager] JSON parse error: "},
      // Slower than the time-out, which the test lowers so that the suite stays quick.
      {"slow", {{"delayMs", 4000}}, {{"delayMs", 4000}}, "[VersionManager] API error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin("/admin/splash", c.splash);
    admin("/admin/version", c.version);
    const std::string before = storedSplash();
    AppRun r = run({"--quit-after-load=0", "--startup-timeout=1"}, c.name);
    EXPECT_TRUE(reachedMain(r)) << r.stderrText;
    EXPECT_NE(r.stderrText.find("\n" + c.line), std::string::npos) << c.line << "\n" << r.stderrText;
    // The first start seeds the fallback; later ones keep what is there.
    if (!before.empty()) {
      EXPECT_TRUE(storedSplash() == before);
    }
    client->send("DELETE", "/admin/splash");
    client->send("DELETE", "/admin/version");
  }
}

TEST_F(StartupGateEndToEnd, AStoreThatAnswersLateShowsASpinnerOnTheLaunchImageUntilItDoes) {
  admin("/admin/version", {{"delayMs", 4000}});
  std::vector<std::string> all = appArgs("app");
  AppProcess app(all, dir.path() + "/late.trace.jsonl");
  const json shown = app.waitFor("launchSpinner", {{"phase", "shown"}});
  // A picture of the window while it spins: light arcs below the logo, on the dark artwork.
  const std::string shot = (std::filesystem::current_path() / "launch-spinner.png").string();
  bool light = false;
  for (int i = 0; i < 20 && !shown.is_null() && !light; ++i) {
    if (screenshotOfWindowOf(app.pid(), shot)) {
      const int y0 = static_cast<int>(667 * 0.72);
      for (int x = 187 - 12; x <= 187 + 12 && !light; ++x) {
        const auto column = contract::columnAt(shot, x);
        for (int y = y0; y < y0 + 37 && y < static_cast<int>(column.size()) && !light; ++y)
          light = column[y].r > 180 && column[y].g > 180 && column[y].b > 180;
      }
    }
    if (!light) app.waitFor("never", {}, 1);
  }
  const json hidden = app.waitFor("launchSpinner", {{"phase", "hidden"}});
  const json main = app.waitFor("screen", {{"root", "TabBarController"}});
  AppRun r = app.finish(SIGTERM);
  ASSERT_FALSE(shown.is_null()) << r.stderrText;
  EXPECT_TRUE(light) << "no spinner drawn: " << shot;
  ASSERT_FALSE(hidden.is_null()) << r.stderrText;
  EXPECT_FALSE(main.is_null()) << r.stderrText;
  EXPECT_GE(shown["t"].get<double>(), 2000.0) << "not before two seconds";
  EXPECT_LE(hidden["t"].get<double>(), main["t"].get<double>());
}

TEST_F(StartupGateEndToEnd, AStoreThatIsDownStillReachesTheMainScreen) {
  const std::string down = base();
  ASSERT_EQ(store->stop(), std::optional<int>(0));
  std::vector<std::string> all{"--base-url", down, "--container", container(), "--keychain-dir",
                               dir.path() + "/keychain", "--quit-after-load=0"};
  AppRun r = runApp(all, dir.path() + "/down.trace.jsonl");
  EXPECT_TRUE(reachedMain(r)) << r.stderrText;
  bool transport = false;
  for (const auto& e : r.events("log"))
    transport = transport || e["line"].get<std::string>().rfind("NSURLSessionDataTask error: ", 0) == 0;
  EXPECT_TRUE(transport) << r.stderrText;
  EXPECT_TRUE(platform::Image::load(container() + "/Documents/new_splash.png")) << "the fallback is there";
  store.reset();
}

}  // namespace
