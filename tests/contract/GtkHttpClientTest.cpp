// What only the GTK client has: cookies that servers set, kept in the
// container's cookie file across launches, written only when needed.
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "GtkContractBackend.h"
#include "platform/Platform.h"
#include "platform/http/HttpClient.h"

namespace contract {
namespace {

using namespace platform;

// Runs the HTTP client against the backend's own test site and checks which cookies reach the
// cookie file and which come back from it. The container and keychain lie in a temporary folder
// that outlives a single run of the backend, so stop() followed by start() acts as a relaunch over
// the same files. fetch() makes the asynchronous send() blocking by pumping the main loop, and
// names() gives the store's cookies in a form that can be compared. The test of a busy main thread
// avoids fetch() and waits on a condition variable instead.
class GtkHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.options().containerDir = folder.path() + "/container";
    backend.options().keychainDir = folder.path() + "/keychain";
    backend.options().resourcesDir = MEROVA_RESOURCES_DIR;
    backend.prepareHttpSite();
    ASSERT_TRUE(backend.start());
  }
  std::string cookieFile() const { return folder.path() + "/container/Library/Cookies/cookies.json"; }
  bool exists(const std::string& path) const {
    // stat() succeeds for a folder or a FIFO too, and for a link it reports on the target, so a
    // dangling link counts as absent.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }
  // Sends a GET and waits for its answer.
  Result<http::Response> fetch(const std::string& path) {
    http::Request request;
    request.url = backend.httpURL(path);
    std::optional<Result<http::Response>> outcome;
    (void)httpClient().send(request, [&](Result<http::Response> r) { outcome.emplace(std::move(r)); });
    // Running out of time becomes an ordinary error, so callers need only check ok().
    if (!backend.pumpUntil([&] { return outcome.has_value(); })) return Error::url(url_error::TimedOut, "no answer");
    return *outcome;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& c : httpClient().cookieStorage().allCookies()) out.push_back(c.name + "=" + c.value);
    // Sorted, so the expected lists don't depend on the store's own order.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared before the backend and so destroyed after it: the folder is still there while the
  // backend is torn down.
  TemporaryFolder folder;
  GtkContractBackend backend;
};

TEST_F(GtkHttpClientTest, TheCookieFileIsWrittenOnlyForALastingCookie) {
  ASSERT_TRUE(fetch("/http/hello").ok());
  // Without an expiry this is a session cookie, which the store accepts but which is no reason to
  // write the file.
  ASSERT_TRUE(httpClient().cookieStorage().setCookie({"passing", "1", "127.0.0.1", "/", std::nullopt, false, false}).ok());
  EXPECT_FALSE(exists(cookieFile())) << "nothing lasting, nothing written";
  ASSERT_TRUE(fetch("/http/cookie").ok());  // the server sets baked=yes for a day
  // The write may come later than the answer, so the loop is pumped until the file appears.
  ASSERT_TRUE(backend.pumpUntil([&] { return exists(cookieFile()); }));
  struct stat st {};
  ASSERT_EQ(::stat(cookieFile().c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission bits, here read and write for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Earlier versions kept the cookies in a SQLite database next to the file.
TEST_F(GtkHttpClientTest, CookiesOfTheEarlierDatabaseMoveToTheFile) {
  backend.stop();
  const std::string database = folder.path() + "/container/Library/Cookies/cookies.sqlite";
  {
    SoupCookieJar* old = soup_cookie_jar_db_new(database.c_str(), FALSE);
    // The age of 3600 seconds matters: the database jar stores only cookies that have an expiry.
    SoupCookie* c = soup_cookie_new("remembered", "yes", "127.0.0.1", "/", 3600);
    // The jar takes ownership of the cookie, so only the jar is released.
    soup_cookie_jar_add_cookie(old, c);
    g_object_unref(old);
  }
  ASSERT_TRUE(exists(database));
  ASSERT_TRUE(backend.start());
  EXPECT_EQ(names(), (std::vector<std::string>{"remembered=yes"}));
  EXPECT_TRUE(exists(cookieFile()));
  EXPECT_FALSE(exists(database)) << "moved, not copied";
  // The database is gone by now, so this second start can find the cookie only in the file.
  backend.stop();
  ASSERT_TRUE(backend.start());
  EXPECT_EQ(names(), (std::vector<std::string>{"remembered=yes"}));
}

TEST_F(GtkHttpClientTest, AnExchangeGoesOnWhileTheMainThreadIsBusy) {
  // The main loop does not run here: connection, handshake and answer are the client's own thread's.
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Result<http::Response>> outcome;
  http::Request request;
  request.url = backend.httpURL("/http/hello");
  // The main thread blocks in wait_for() below, so an answer queued to its loop would not arrive.
  request.answerQueue = http::AnswerQueue::Background;
  (void)httpClient().send(request, [&](Result<http::Response> r) {
    std::lock_guard lock(mutex);
    outcome.emplace(std::move(r));
    answered.notify_all();
  });
  std::unique_lock lock(mutex);
  // The predicate is checked under the lock before waiting, so an answer that came early is not
  // missed.
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(10), [&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->ok()) << outcome->error().describe();
  EXPECT_EQ(outcome->value().status, 200);
}

TEST_F(GtkHttpClientTest, CookiesSurviveANewSessionOverTheSameContainerButSessionCookiesDoNot) {
  ASSERT_TRUE(fetch("/http/cookie").ok());  // the server sets baked=yes for a day
  http::Cookie kept{"kept", "1", "127.0.0.1", "/", platform::clock().now() + std::chrono::hours(1), false, false};
  http::Cookie passing{"passing", "1", "127.0.0.1", "/", std::nullopt, false, false};
  ASSERT_TRUE(httpClient().cookieStorage().setCookie(kept).ok());
  ASSERT_TRUE(httpClient().cookieStorage().setCookie(passing).ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"baked=yes", "kept=1", "passing=1"}));

  backend.stop();
  ASSERT_TRUE(backend.start());
  EXPECT_EQ(names(), (std::vector<std::string>{"baked=yes", "kept=1"}));
  // And they go with the next request of the new session.
  ASSERT_TRUE(fetch("/http/hello").ok());
  const auto seen = backend.httpSeen();
  ASSERT_FALSE(seen.empty());
  const std::string sent = seen.back().value("Cookie");
  EXPECT_NE(sent.find("baked=yes"), std::string::npos) << sent;
  EXPECT_NE(sent.find("kept=1"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("passing"), std::string::npos) << sent;
}

// The file comes from disk, where anything can be; none of these may stop an exchange.
TEST_F(GtkHttpClientTest, ADamagedCookieFileNeitherCrashesNorStopsExchanges) {
  const std::string elsewhere = folder.path() + "/elsewhere";
  std::ofstream(elsewhere) << "not yours";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    bool keptAside;  // the damaged file is moved to .corrupt and cookies persist again
  } cases[] = {
      {"garbage", [](const std::string& p) { std::ofstream(p) << std::string(4096, '\x5a'); }, true},
      {"a truncated file", [](const std::string& p) { std::ofstream(p) << R"({"cookies":[{"name":)"; }, true},
      {"a file over the cap", [](const std::string& p) { std::ofstream(p) << std::string(2 << 20, ' '); }, true},
      {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, false},
      {"a link to another file", [&](const std::string& p) { std::filesystem::create_symlink(elsewhere, p); }, false},
  };
  for (const auto& c : cases) {
    backend.stop();
    // remove_all() accepts a missing path, removes a folder as well as a file, and removes a link
    // without touching its target.
    std::filesystem::remove_all(cookieFile());
    // A .corrupt file left by the case before would hide that this one made none.
    std::filesystem::remove_all(cookieFile() + ".corrupt");
    c.plant(cookieFile());
    ASSERT_TRUE(backend.start()) << c.what;
    ASSERT_TRUE(
        httpClient()
            .cookieStorage()
            .setCookie({"kept", "1", "127.0.0.1", "/", platform::clock().now() + std::chrono::hours(1), false, false})
            .ok());
    auto answer = fetch("/http/hello");
    ASSERT_TRUE(answer.ok()) << c.what << ": " << answer.error().describe();
    EXPECT_EQ(answer.value().body, "hello") << c.what;
    EXPECT_EQ(exists(cookieFile() + ".corrupt"), c.keptAside) << c.what;
    // Another relaunch shows whether "kept" reached the disk: it did where the damaged file was
    // moved aside, while a folder, FIFO or link leaves nothing to read back.
    backend.stop();
    ASSERT_TRUE(backend.start()) << c.what;
    EXPECT_EQ(names(), c.keptAside ? std::vector<std::string>{"kept=1"} : std::vector<std::string>{}) << c.what;
  }
  std::ifstream in(elsewhere);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left, "not yours") << "a link is never followed";
}

}  // namespace
}  // namespace contract
