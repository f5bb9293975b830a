// The GTK process entry as the app runs it: the launch, normal
// termination from the window's close button, a signal or after the first
// load (with its picture), a start page that fails, and a start that cannot
// go ahead.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "GtkContractBackend.h"
#include "platform/Platform.h"
#include "platform/gtk/app/GtkApp.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;

// What the delegates saw; one run at a time.
struct Record {
  // Callbacks in the order they arrive. Tests compare the whole list, so a repeated or extra call
  // fails a run just as a missing one does.
  std::vector<std::string> calls;
  std::string page;  // the address the web view loads; none when empty
  bool closeWindowAfterLaunch = false;
  // Zero means no signal is sent; no real signal has that number.
  int signalAfterLaunch = 0;
  ui::LaunchOptions launchOptions;
};
// The delegates are built by factories inside applicationMain and get no test data, so they reach
// the fixture's Record through this pointer. It must be set before a run starts, since the
// delegates use it without a null check.
Record* record = nullptr;

struct AppDelegate : ui::ApplicationDelegate {
  bool didFinishLaunchingWithOptions(ui::Application&, const ui::LaunchOptions& options) override {
    record->calls.push_back("didFinishLaunching");
    record->launchOptions = options;
    return true;
  }
  void applicationDidBecomeActive(ui::Application&) override { record->calls.push_back("didBecomeActive"); }
  void applicationWillTerminate(ui::Application&) override { record->calls.push_back("willTerminate"); }
};

struct SceneDelegate : ui::SceneDelegate {
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<web::WebView> view;
  // Window and web view are kept in members so that they outlive this call. A web view is made
  // only when a page is set, so the close and signal tests run without a load.
  void willConnectToSession(ui::Scene& scene, const ui::SceneSession&, const ui::ConnectionOptions&) override {
    window = scene.makeWindow();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    if (!record->page.empty()) {
      view = std::make_shared<web::WebView>(window->bounds(), web::WebViewConfiguration{});
      root->view()->addSubview(view);
      view->load(web::URLRequest(*URL::parse(record->page)));
    }
    window->makeKeyAndVisible();
    // Posted with a delay so that the launch callback returns first; the tests expect
    // didBecomeActive to be recorded before willTerminate.
    if (record->closeWindowAfterLaunch)
      mainQueue().postAfter(Duration(100), [] {
        // The lambda captures nothing and finds the window through the default application. An
        // empty GList is a null pointer, hence the check before reading data.
        GList* windows = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default()));
        if (windows) gtk_window_close(GTK_WINDOW(windows->data));
      });
    // The signal is sent to this very process, so the application's own handling has to catch it;
    // the default action would end the whole test program.
    if (record->signalAfterLaunch)
      mainQueue().postAfter(Duration(100), [] { ::kill(::getpid(), record->signalAfterLaunch); });
  }
};

class ApplicationMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtkReady());
    options.containerDir = folder.path() + "/container";
    options.keychainDir = folder.path() + "/keychain";
    options.resourcesDir = MEROVA_RESOURCES_DIR;
    options.webExtensionsDir = MEROVA_WEB_EXTENSIONS_DIR;
    record = &seen;
  }
  void TearDown() override { record = nullptr; }

  // Runs the loop; a run that does not end by itself is ended and fails.
  int run(const std::vector<std::string>& addresses = {}) {
    // The timeout callback writes to this local through a pointer, so the source must not outlive
    // the call.
    bool timedOut = false;
    const guint guard = g_timeout_add_seconds(
        30,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          if (GApplication* app = g_application_get_default()) g_application_quit(app);
          return G_SOURCE_REMOVE;
        },
        &timedOut);
    const int code = gtk::applicationMain(
        options, {[] { return std::make_unique<AppDelegate>(); }, [] { return std::make_unique<SceneDelegate>(); }},
        addresses);
    // A guard that fired has already removed itself by returning G_SOURCE_REMOVE. Removing its id
    // again would make GLib complain, so this is done only when it did not fire.
    if (!timedOut) g_source_remove(guard);
    EXPECT_FALSE(timedOut) << "the application did not end";
    return code;
  }

  TemporaryFolder folder;
  PlatformOptions options;
  Record seen;
};

TEST_F(ApplicationMainTest, ClosingTheWindowTerminatesNormally) {
  seen.closeWindowAfterLaunch = true;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"didFinishLaunching", "didBecomeActive", "willTerminate"}));
  // The platform must be gone after the run, since other tests in the same process start it again.
  EXPECT_FALSE(platform::installed());
}

TEST_F(ApplicationMainTest, QuitAfterLoadPicturesTheWindowAndTerminatesNormally) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  seen.page = server.origin() + "/first";
  // Seconds here, while the trace counts in milliseconds: 0.3 becomes the 300 checked at the end
  // of this test.
  options.quitAfterLoad = 0.3;
  options.screenshotFile = folder.path() + "/window.png";
  options.traceFile = folder.path() + "/trace.jsonl";
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"didFinishLaunching", "didBecomeActive", "willTerminate"}));

  // The picture is the phone's screen with the page in it.
  GError* error = nullptr;
  GdkTexture* picture = gdk_texture_new_from_filename(options.screenshotFile.c_str(), &error);
  ASSERT_TRUE(picture) << (error ? error->message : "");
  EXPECT_EQ(gdk_texture_get_width(picture), 375);
  EXPECT_EQ(gdk_texture_get_height(picture), 667);
  std::vector<guchar> pixels(375 * 667 * 4);
  // The last argument is the row stride: 375 pixels of 4 bytes make 1500 bytes, with no padding
  // between rows.
  gdk_texture_download(picture, pixels.data(), 375 * 4);
  g_object_unref(picture);
  // Row 333, column 187: (333 * 375 + 187) * 4 = 500248 is the byte offset of the centre pixel.
  const guchar* middle = &pixels[(333 * 375 + 187) * 4];  // B G R A
  EXPECT_NEAR(middle[2], 0x22, 8);
  EXPECT_NEAR(middle[1], 0xaa, 8);
  EXPECT_NEAR(middle[0], 0x66, 8);

  // The trace saw the load finish before the end, on one clock from the process start.
  std::ifstream trace(options.traceFile);
  std::vector<nlohmann::json> events;
  for (std::string line; std::getline(trace, line);) events.push_back(nlohmann::json::parse(line, nullptr, false));
  // Gives the time of the first event that matches, or -1 when there is none. Thus a missing
  // "finished" or "terminated" event fails the comparisons below instead of passing unnoticed.
  auto at = [&](const std::string& event, const std::string& phase) {
    for (const auto& e : events)
      if (e.value("event", "") == event && e.value("phase", "") == phase) return e.value("t", -1.0);
    return -1.0;
  };
  EXPECT_GT(at("load", "finished"), at("app", "didFinishLaunching"));
  EXPECT_GE(at("app", "terminated") - at("load", "finished"), 300);
  EXPECT_GT(at("app", "didFinishLaunching"), 0);
}

std::vector<nlohmann::json> readTrace(const std::string& file) {
  std::ifstream trace(file);
  std::vector<nlohmann::json> events;
  for (std::string line; std::getline(trace, line);) events.push_back(nlohmann::json::parse(line, nullptr, false));
  return events;
}

// rfind with position 0 can match only at the start of the line, so this is a prefix test that
// does not search the rest.
bool logged(const std::vector<nlohmann::json>& events, const std::string& prefix) {
  for (const auto& e : events)
    if (e.value("event", "") == "log" && e.value("line", "").rfind(prefix, 0) == 0) return true;
  return false;
}

TEST_F(ApplicationMainTest, SigtermAndSigintTerminateNormally) {
  for (int sig : {SIGTERM, SIGINT}) {
    // Assigned in place, so record still points at it. Without the reset the SIGINT run would add
    // its calls to those of the SIGTERM run.
    seen = Record{};
    seen.signalAfterLaunch = sig;
    options.traceFile = folder.path() + "/trace.jsonl";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"didFinishLaunching", "didBecomeActive", "willTerminate"}));
    // sigabbrev_np gives "TERM" for SIGTERM, so the prefix reads "SIGTERM: terminating normally".
    // As it names the signal, the second run cannot pass on a line of the first.
    EXPECT_TRUE(
        logged(readTrace(options.traceFile), std::string("SIG") + sigabbrev_np(sig) + ": terminating normally"));
  }
}

TEST_F(ApplicationMainTest, AddressesOfTheStartAreItsLaunchOptions) {
  seen.closeWindowAfterLaunch = true;
  EXPECT_EQ(run({"merovaostan://setUID?uid=7"}), 0);
  EXPECT_EQ(seen.launchOptions, (ui::LaunchOptions{{ui::kLaunchOptionsURLKey, Value("merovaostan://setUID?uid=7")}}));
}

TEST_F(ApplicationMainTest, AStartPageThatFailsEndsAQuitAfterLoadRunWithExitCodeOne) {
  // Bound and never listening: connections are refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port lets the kernel choose a free one at bind; getsockname then reads it back in
  // network byte order. The socket stays open until the run is over, so nothing else can take the
  // port meanwhile.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  seen.page = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/start";
  options.quitAfterLoad = 0.3;
  options.traceFile = folder.path() + "/trace.jsonl";
  EXPECT_EQ(run(), 1);
  ::close(fd);
  // A failed start page still goes through the normal termination; what tells the run apart is its
  // exit code.
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"didFinishLaunching", "didBecomeActive", "willTerminate"}));
  EXPECT_TRUE(logged(readTrace(options.traceFile), "quit-after-load: the start page failed to load: "));
}

TEST_F(ApplicationMainTest, AStartThatCannotGoAheadPrintsOneLineAndOpensNoWindow) {
  options.traceFile = folder.path() + "/no/such/folder/trace.jsonl";
  testing::internal::CaptureStderr();
  // Called directly rather than through run(), because the start should return before any loop
  // that would need the timeout guard.
  const int code = gtk::applicationMain(
      options, {[] { return std::make_unique<AppDelegate>(); }, [] { return std::make_unique<SceneDelegate>(); }});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "merova-shop: cannot open the trace file " + options.traceFile + ": No such file or directory\n");
  // No delegate was called, so the failure came before the launch and before the scene could make
  // a window.
  EXPECT_TRUE(seen.calls.empty());
}

}  // namespace
}  // namespace contract
