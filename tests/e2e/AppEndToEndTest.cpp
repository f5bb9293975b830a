// The real app, WebKitGTK and the demo store on loopback.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AppProcess.h"
#include "DesktopInput.h"
#include "StoreEndToEnd.h"
#include "StoreProcess.h"
#include "platform/Files.h"
#include "platform/Image.h"
#include "platform/LogText.h"
#include "platform/posix/PlistUserDefaults.h"

namespace {

using merova::store::test::StoreProcess;
using nlohmann::json;

// The store records a request's path and query in separate fields, so the two halves stay apart
// here. Tests that need the full address join them as base() + kStart + "?" + kStartQuery.
const std::string kStart = "/estore/kr/ko";
const std::string kStartQuery = "uiel=Mobile&isAppConnect=Y";

// Fixture for tests that start the real app against the store. Containers and keychain folders are
// named separately because tests combine them: two runs may share a keychain but not a container,
// or share both to act as one installation.
class AppEndToEnd : public StoreEndToEnd {
 protected:
  // Runs the app on the store; `install` names the container, `keychain` the keychain folder.
  std::vector<std::string> args(const std::string& install, const std::string& keychain,
                                const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> all = appArgs(install, keychain);
    // The extra arguments go last, after the common ones, so a test can add options as well as a
    // bare address to open.
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }
  // For runs that end on their own with success. It checks with EXPECT because gtest's ASSERT
  // needs a void function, so the caller gets the result even after a failure. The trace file is
  // named after the install, so two runs with one install name in the same test would share a
  // trace path.
  AppRun run(const std::string& install, const std::string& keychain, const std::vector<std::string>& extra) {
    AppRun r = runApp(args(install, keychain, extra), dir.path() + "/" + install + ".trace.jsonl");
    EXPECT_TRUE(r.finished) << r.stderrText;
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    return r;
  }
  std::string container(const std::string& install) const { return dir.path() + "/" + install; }
  // Tests both seed this file before a start and read it afterwards, so the path has to match the
  // one the app uses inside its container.
  std::string defaultsFile(const std::string& install) const {
    return container(install) + "/Library/Preferences/com.merova.shop.plist";
  }


};

// Headers are recorded as name and value pairs in a list, so a header sent twice is still there
// twice and gives 2. The name is compared exactly, case included.
int countHeader(const json& request, const std::string& name) {
  int n = 0;
  for (const auto& h : request["headers"]) n += h[0].get<std::string>() == name;
  return n;
}

// Gives the first match only, and an empty string both for a missing header and for an empty
// value. Check countHeader first where the difference or a duplicate matters.
std::string headerValue(const json& request, const std::string& name) {
  for (const auto& h : request["headers"])
    if (h[0] == name) return h[1];
  return "";
}

TEST_F(AppEndToEnd, StartPageIsRequestedOnceWithTheShellHeadersUnderTheSplash) {
  const std::string shot = dir.path() + "/shot.png";
  // Until the splash is gone; then the end a user gives it, with the picture taken first.
  AppProcess app(args("a", "keychain", {"--screenshot", shot}), dir.path() + "/a.trace.jsonl");
  // The result is not checked here: if the event never comes, the ASSERT on the three splash
  // events below fails with the app's stderr.
  app.waitFor("splash", {{"phase", "removed"}});
  // The app is expected to turn SIGTERM into an orderly end, which is why exit code 0 and the
  // willTerminate event are both checked.
  AppRun r = app.finish(SIGTERM);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;

  // What the store received.
  std::vector<json> starts;
  for (const auto& req : receivedRequests())
    if (req["path"] == kStart && req["query"] == kStartQuery) starts.push_back(req);
  // Exactly one, and fatal, because the checks below read starts[0].
  ASSERT_EQ(starts.size(), 1u) << r.stderrText;
  EXPECT_EQ(starts[0]["method"], "GET");
  for (const char* name : {"isAppConnect", "lastAppVersion", "osName"}) EXPECT_EQ(countHeader(starts[0], name), 1) << name;
  EXPECT_EQ(headerValue(starts[0], "isAppConnect"), "Y");
  EXPECT_EQ(headerValue(starts[0], "lastAppVersion"), "100");
  EXPECT_EQ(headerValue(starts[0], "osName"), "ios");

  // The app's own record: the load finished, the splash was shown, faded after
  // three seconds and was gone a second later, then the app ended normally.
  const std::string startUrl = base() + kStart + "?" + kStartQuery;
  EXPECT_FALSE(r.first("load", {{"phase", "finished"}, {"url", startUrl}}).is_null());
  const json shown = r.first("splash", {{"phase", "shown"}});
  const json fading = r.first("splash", {{"phase", "fading"}});
  const json removed = r.first("splash", {{"phase", "removed"}});
  // Must stop the test here: reading "t" from a null event would throw.
  ASSERT_FALSE(shown.is_null() || fading.is_null() || removed.is_null()) << r.stderrText;
  // Times are in milliseconds and only have lower limits, so a slow machine does not fail the
  // test. With the splash shown at 500, fading may start at 3500 at the earliest and removal may
  // follow from 4500.
  EXPECT_GE(fading["t"].get<double>() - shown["t"].get<double>(), 3000.0);
  EXPECT_GE(removed["t"].get<double>() - fading["t"].get<double>(), 1000.0);
  EXPECT_TRUE(r.logged("2. didFinishNavigation url:" + startUrl));
  EXPECT_FALSE(r.first("app", {{"phase", "willTerminate"}}).is_null());

  // The seeded user defaults are on disk.
  platform::PlistUserDefaults defaults(defaultsFile("a"));
  EXPECT_EQ(defaults.string("UD_PUSH_ID"), "");
  EXPECT_EQ(defaults.string("UD_AUTO_LOGIN_FLAG"), "0");
  EXPECT_EQ(defaults.string("UD_USER_ID"), "");
  EXPECT_EQ(defaults.string("UD_USER_TOKEN"), "");
  EXPECT_EQ(defaults.string("DF_IS_LOGOUT"), "N");
  EXPECT_TRUE(platform::Image::load(container("a") + "/Documents/new_splash.png"));

  // The window, as a person would see it: phone-sized.
  auto image = platform::Image::load(shot);
  ASSERT_TRUE(image) << r.stderrText;
  EXPECT_EQ(image->width(), 375);
  EXPECT_EQ(image->height(), 667);
}

TEST_F(AppEndToEnd, PageNavigationsCarryNoShellHeaders) {
  const std::string product = "/estore/kr/ko/product/10001";
  // Set before the app starts, so that the start page already leads on to the product by itself
  // and the navigation is the page's, not the shell's.
  auto set = client->send("POST", "/admin/settings", json{{"autoNavigate", product}}.dump(),
                          {{"Content-Type", "application/json"}});
  ASSERT_EQ(set.status, 200u) << set.body;
  AppProcess app(args("a", "keychain"), dir.path() + "/a.trace.jsonl");
  const std::string productUrl = base() + product;
  // The outcome is kept and the app ended before anything is asserted, so a failure can print the
  // complete stderr.
  const bool loaded = !app.waitFor("load", {{"phase", "finished"}, {"url", productUrl}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(loaded) << r.stderrText;

  std::vector<json> products;
  for (const auto& req : receivedRequests())
    if (req["path"] == product) products.push_back(req);
  ASSERT_EQ(products.size(), 1u) << r.stderrText;
  for (const char* name : {"isAppConnect", "lastAppVersion", "osName"}) EXPECT_EQ(countHeader(products[0], name), 0) << name;

  // WebKit does not say which frame a page's own navigation is for; the trace says so.
  EXPECT_FALSE(r.first("navigation", {{"url", productUrl}, {"frame", "unknown"}}).is_null());
  EXPECT_FALSE(r.first("decision", {{"url", productUrl}, {"policy", "allow"}, {"rule", "web"}}).is_null());
  // The shell's own start load is the main frame's, and every decision names its rule.
  EXPECT_FALSE(r.first("navigation", {{"url", base() + kStart + "?" + kStartQuery}, {"frame", "main"}}).is_null());
  const auto decisions = r.events("decision");
  // Without this, an empty list would let the loop below pass without checking a single decision.
  ASSERT_FALSE(decisions.empty());
  for (const auto& d : decisions) {
    ASSERT_TRUE(d.contains("rule")) << d.dump();
    EXPECT_FALSE(d["rule"].get<std::string>().empty()) << d.dump();
  }
  EXPECT_TRUE(r.first("request", {{"url", productUrl}}).is_null());  // the page's own navigation
}

// Runs a and b have different containers but one keychain folder, while c has a keychain of its
// own. The identifier must follow the keychain: equal for a and b, different for c.
TEST_F(AppEndToEnd, DeviceIdentifierOutlivesTheContainer) {
  AppRun first = run("a", "keychain", {"--quit-after-load"});
  AppRun second = run("b", "keychain", {"--quit-after-load"});
  AppRun other = run("c", "other-keychain", {"--quit-after-load"});
  // The length comes first, since two empty identifiers would also compare equal below.
  ASSERT_EQ(first.deviceIdentifier().size(), 36u) << first.stderrText;
  // No Secret Service on this bus: the keychain is the file, and says so.
  EXPECT_TRUE(first.logged("keychain: the file " + dir.path() + "/keychain/items.plist"));
  EXPECT_EQ(second.deviceIdentifier(), first.deviceIdentifier());
  EXPECT_NE(other.deviceIdentifier(), first.deviceIdentifier());
  // The vendor id belongs to the container. That it differs between a and b shows the second run
  // really began afresh, so the equal device identifier came from the keychain.
  EXPECT_NE(platform::files::read(container("a") + "/Library/vendor-id"),
            platform::files::read(container("b") + "/Library/vendor-id"));
}

TEST_F(AppEndToEnd, StoredLoginIsKeptOnlyWithAutoLogin) {
  struct Case {
    const char* install;
    const char* flag;
    const char* expectUser;
  } cases[] = {{"auto", "1", "member7"}, {"manual", "0", ""}};
  // Both installs are seeded with the same login and differ only in the flag: "1" must leave
  // member7 in place, "0" must leave the user id empty.
  for (const auto& c : cases) {
    // The app has not run in this container yet, so the folder for the seeded file has to be made
    // first.
    ASSERT_TRUE(platform::files::ensurePrivateDirectory(container(c.install) + "/Library/Preferences").ok());
    {
      // The inner block ends the seeding object before the app starts. The result is later read
      // through a new object, which sees what the app left on disk and not the values set here.
      platform::PlistUserDefaults seed(defaultsFile(c.install));
      seed.set("UD_USER_ID", "member7");
      seed.set("UD_USER_TOKEN", "reg-token");
      seed.set("UD_AUTO_LOGIN_FLAG", c.flag);
      ASSERT_TRUE(seed.synchronize());
    }
    AppRun r = run(c.install, "keychain", {"--quit-after-load"});
    platform::PlistUserDefaults after(defaultsFile(c.install));
    EXPECT_EQ(after.string("UD_USER_ID"), c.expectUser) << c.install;
    EXPECT_EQ(after.string("UD_AUTO_LOGIN_FLAG"), c.flag) << c.install;
  }
}

TEST_F(AppEndToEnd, TheShopPageTakesClicksWhileTheSplashIsUp) {
  AppProcess app(args("a", "keychain"), dir.path() + "/click.trace.jsonl");
  ASSERT_TRUE(app.started());
  const std::string startUrl = base() + kStart + "?" + kStartQuery;
  // The text after << is only evaluated when the assertion fails, so finish(SIGKILL) does not end
  // the app on the good path.
  ASSERT_FALSE(app.waitFor("load", {{"phase", "finished"}, {"url", startUrl}}).is_null()) << app.finish(SIGKILL).stderrText;
  // The page may have loaded behind the launch image; the click is for the main screen.
  ASSERT_FALSE(app.waitFor("screen", {{"root", "TabBarController"}}).is_null()) << app.finish(SIGKILL).stderrText;
  // The first product card of the start page, under the splash artwork.
  ASSERT_TRUE(clickInWindowOf(app.pid(), 98, 400));
  const std::string product = base() + kStart + "/product/10001";
  const json opened = app.waitFor("load", {{"phase", "finished"}, {"url", product}});
  // Nothing about an orderly end is checked here, so the app is killed without waiting for the
  // splash to go.
  AppRun r = app.finish(SIGKILL);
  ASSERT_FALSE(opened.is_null()) << r.stderrText;
  EXPECT_FALSE(r.first("navigation", {{"url", product}, {"type", "linkActivated"}}).is_null());
  // The click came while the overlay was still there.
  const json removed = r.first("splash", {{"phase", "removed"}});
  // The kill may come before the splash is removed. Then there is no such event, and the click was
  // certainly made under it; otherwise the navigation must be the earlier of the two.
  if (!removed.is_null()) {
    EXPECT_LT(r.first("navigation", {{"url", product}})["t"], removed["t"]);
  }
}

// The same install and keychain are used for both starts, which makes the second one find the
// first still running. The page must then load in the first process, whose trace is the one waited
// on.
TEST_F(AppEndToEnd, AnAddressOfTheSchemeOpensTheStorePageInTheRunningWindow) {
  AppProcess app(args("a", "keychain"), dir.path() + "/first.trace.jsonl");
  const std::string startUrl = base() + kStart + "?" + kStartQuery;
  ASSERT_FALSE(app.waitFor("load", {{"phase", "finished"}, {"url", startUrl}}).is_null()) << app.finish(SIGKILL).stderrText;

  // A second start of the same installation hands the address over and ends.
  const std::string path = kStart + "/product/10002";
  const std::string incoming = "merovaostan://127.0.0.1:" + std::to_string(store->port()) + path + "?from=link";
  AppRun second = runApp(args("a", "keychain", {incoming}), dir.path() + "/second.trace.jsonl", 30);
  EXPECT_TRUE(second.finished);
  EXPECT_EQ(second.exitCode, 0) << second.stderrText;

  const std::string page = base() + path + "?from=link";
  const bool loaded = !app.waitFor("load", {{"phase", "finished"}, {"url", page}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(loaded) << r.stderrText;
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  std::vector<json> received;
  for (const auto& req : receivedRequests())
    if (req["path"] == path) received.push_back(req);
  // One request in total: the address is opened by the running app and not a second time by the
  // start that handed it over.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["query"], "from=link");
  // Unlike a page's own navigation, an address opened by the shell carries the shell headers.
  EXPECT_EQ(headerValue(received[0], "isAppConnect"), "Y");
  EXPECT_EQ(headerValue(received[0], "osName"), "ios");
}

TEST_F(AppEndToEnd, AColdStartByAnAddressEndsOnThatPageAfterTheSplash) {
  const std::string path = kStart + "/product/10003";
  AppProcess app(args("a", "keychain", {"merovaostan://127.0.0.1:" + std::to_string(store->port()) + path}),
                 dir.path() + "/cold.trace.jsonl");
  const bool loaded = !app.waitFor("load", {{"phase", "finished"}, {"url", base() + path}}).is_null();
  // Waiting for the splash as well leaves time for a late load of the ordinary start page to show
  // up in the trace, where it would replace the address as the last page.
  const bool splashGone = !app.waitFor("splash", {{"phase", "removed"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  ASSERT_TRUE(loaded && splashGone) << r.stderrText;
  // The last page the main frame finished is the address's.
  const auto loads = r.events("load");
  // Overwritten by each finished load in trace order, so it ends on the latest one.
  std::string last;
  for (const auto& e : loads)
    if (e["phase"] == "finished") last = e["url"];
  EXPECT_EQ(last, base() + path);
}

// An address from outside as large as a command line takes, with
// thousands of query items: every line the app writes of it stays cut.
TEST_F(AppEndToEnd, AHugeDeepLinkEndsBoundedInStderrAndTheTrace) {
  const std::string path = kStart + "/search";
  std::string query;
  // Builds q0=0&q1=1&q2=2 and so on. The size is tested before each item is added, so the query
  // ends just past 102400 bytes, by less than one item.
  for (int i = 0; query.size() < 100 * 1024; ++i) query += (i ? "&q" : "q") + std::to_string(i) + "=" + std::to_string(i);
  const std::string incoming = "merovaostan://127.0.0.1:" + std::to_string(store->port()) + path + "?" + query;
  AppProcess app(args("a", "keychain", {incoming}), dir.path() + "/huge.trace.jsonl");
  const std::string page = base() + path + "?" + query;
  // The trace holds the shortened address, so the expected value goes through the same loggedText;
  // the full one would never match.
  const bool requested = !app.waitFor("request", {{"url", platform::loggedText(page)}}).is_null();
  const bool splashGone = !app.waitFor("splash", {{"phase", "removed"}}).is_null();
  AppRun r = app.finish(SIGTERM);
  // The failure message is itself kept short, as stderr could be very large if the cutting did not
  // work.
  ASSERT_TRUE(requested && splashGone) << r.stderrText.substr(0, 4000);

  const std::string fixedLine = ">>>>>> openURL - url:" + incoming;
  // A cut line ends in an ellipsis, here as its UTF-8 bytes, and the length of the whole line
  // before cutting, prefix included: a line of 102500 bytes ends in "…(102500 bytes)".
  const std::string mark = "\xE2\x80\xA6(" + std::to_string(fixedLine.size()) + " bytes)";
  bool fixedLineCut = false;
  size_t lines = 0;
  for (size_t start = 0; start < r.stderrText.size(); ++lines) {
    // The last line may lack a newline; find then gives npos and min turns it into the end of the
    // text. For "ab\ncd" the lines are 0 to 2 and 3 to 5, and start becomes 6, which ends the
    // loop.
    const size_t end = std::min(r.stderrText.find('\n', start), r.stderrText.size());
    const std::string line = r.stderrText.substr(start, end - start);
    EXPECT_LE(line.size(), platform::kLoggedTextLimit) << line.substr(0, 200);
    // Only the scheme prefix is matched, since the rest of the line is cut. The size comparison
    // comes first so that the subtraction cannot wrap around on a line shorter than the mark.
    if (line.rfind(">>>>>> openURL - url:merovaostan://", 0) == 0)
      fixedLineCut = line.size() > mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
    start = end + 1;
  }
  EXPECT_TRUE(fixedLineCut) << "the first of the fixed lines, cut and marked with its length";
  EXPECT_LT(r.stderrText.size(), (lines + 1) * platform::kLoggedTextLimit);
  size_t traced = 0;
  for (const auto& event : r.trace) {
    const std::string line = event.dump();
    traced += line.size();
    // Every string is cut, so a line holds a few of them at most.
    EXPECT_LT(line.size(), 4 * platform::kLoggedTextLimit) << line.substr(0, 200);
  }
  // The limit per event would still allow thousands of small events, such as one for each query
  // item. The total rules that out.
  EXPECT_LT(traced, 64 * platform::kLoggedTextLimit) << "the trace of a " << incoming.size() << "-byte address";
}

TEST_F(AppEndToEnd, AScreenshotThatCannotBeWrittenFailsTheRun) {
  // Calls runApp directly because run() expects exit code 0. The parent folder is never created,
  // so the picture has nowhere to go even though the page itself loads.
  AppRun r = runApp(args("a", "keychain", {"--quit-after-load", "--screenshot", dir.path() + "/no-such-folder/shot.png"}),
                    dir.path() + "/shot.trace.jsonl");
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;
  EXPECT_NE(r.stderrText.find("screenshot: "), std::string::npos) << r.stderrText;
}

TEST_F(AppEndToEnd, UnusableContainerStopsTheStartWithOneMessage) {
  // A regular file stands where a parent folder is needed. No directory can be made beneath it,
  // whatever rights the test runs with, which a write-protected folder would not guarantee.
  const std::string file = dir.path() + "/plain-file";
  ASSERT_TRUE(platform::files::writeAtomically(file, "x").ok());
  AppRun r = runApp({"--container", file + "/sub", "--keychain-dir", dir.path() + "/k"}, dir.path() + "/bad.trace");
  EXPECT_TRUE(r.finished);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.stderrText.find("merova-shop: the container folder is not usable"), std::string::npos) << r.stderrText;
}

}  // namespace
