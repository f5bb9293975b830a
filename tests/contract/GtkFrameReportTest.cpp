// How the GTK backend places each script dialog: the pairing of WebKit's
// dialogs with our web process extension's announcements, dialogs raised
// past the extension's functions, and a web process without the extension.
#include <gtk/gtk.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "GtkContractBackend.h"
#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/gtk/web/WebKitEngine.h"
#include "platform/gtk/web/DialogAnnouncements.h"
#include "platform/gtk/web/WebProcessExtension.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;
using gtk::DialogAnnouncements;
using gtk::DialogKind;
using web::Frame;
using web::FrameInfo;

// Used in failure messages only; "(none)" marks a frame without an origin.
std::string describe(const FrameInfo& f) { return web::name(f.frame) + " " + (f.origin ? f.origin->text() : "(none)"); }

// Each row prepares a fresh object through before, then asks once for the frame of a dialog with
// the row's kind and text. A placed value of {} means the dialog gets no frame.
TEST(DialogAnnouncements, ADialogIsPlacedOnlyByTheAnnouncementJustBeforeItOfTheSameKindAndText) {
  const FrameInfo store{Frame::Main, Origin{"https", "127.0.0.1", 8443}};
  const FrameInfo ad{Frame::Sub, Origin{"https", "ads.example", 443}};
  const struct {
    const char* what;
    std::function<void(DialogAnnouncements&)> before;
    DialogKind kind;
    const char* text;
    FrameInfo placed;
  } cases[] = {
      {"announced", [&](DialogAnnouncements& a) { a.announced(DialogKind::Alert, "tarneth.PushOk", store); },
       DialogKind::Alert, "tarneth.PushOk", store},
      {"nothing announced", [](DialogAnnouncements&) {}, DialogKind::Alert, "tarneth.PushOk", {}},
      {"another text", [&](DialogAnnouncements& a) { a.announced(DialogKind::Alert, "재고가 없습니다", store); },
       DialogKind::Alert, "tarneth.PushOk", {}},
      {"another kind", [&](DialogAnnouncements& a) { a.announced(DialogKind::Confirm, "tarneth.PushOk", store); },
       DialogKind::Alert, "tarneth.PushOk", {}},
      // A suppressed dialog's call returned without a dialog: what it announced is void.
      {"call ended",
       [&](DialogAnnouncements& a) {
         a.announced(DialogKind::Alert, "tarneth.PushOk", store);
         a.forget();
       },
       DialogKind::Alert, "tarneth.PushOk", {}},
      // One announcement places one dialog.
      {"used up",
       [&](DialogAnnouncements& a) {
         a.announced(DialogKind::Alert, "tarneth.PushOk", store);
         (void)a.frameOf(DialogKind::Alert, "tarneth.PushOk");
       },
       DialogKind::Alert, "tarneth.PushOk", {}},
      {"used up by another dialog",
       [&](DialogAnnouncements& a) {
         // A lookup that does not match voids the announcement as well: after asking for "other",
         // the matching dialog that follows finds nothing.
         a.announced(DialogKind::Alert, "tarneth.PushOk", store);
         (void)a.frameOf(DialogKind::Alert, "other");
       },
       DialogKind::Alert, "tarneth.PushOk", {}},
      {"the latest counts",
       [&](DialogAnnouncements& a) {
         a.announced(DialogKind::Alert, "tarneth.PushOk", store);
         // Same kind and text, but another frame: the second announcement replaces the first
         // instead of queueing behind it, so the result is ad, not store.
         a.announced(DialogKind::Alert, "tarneth.PushOk", ad);
       },
       DialogKind::Alert, "tarneth.PushOk", ad},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so an announcement left over from one cannot place the dialog of the
    // next.
    DialogAnnouncements announcements;
    c.before(announcements);
    const FrameInfo placed = announcements.frameOf(c.kind, c.text);
    EXPECT_EQ(placed, c.placed) << c.what << ": " << describe(placed);
  }
}

// Records where each alert came from and answers it at once.
struct Alerts : web::UIDelegate, web::NavigationDelegate {
  // In order of arrival; tests compare its size before and after to tell a new alert from an old
  // one.
  std::vector<std::pair<std::string, FrameInfo>> seen;
  // Set by the first finished navigation and not cleared here, so a test that loads a second page
  // resets the whole object first.
  bool finished = false;
  void runJavaScriptAlertPanel(web::WebView&, const std::string& m, const FrameInfo& f,
                               std::function<void()> done) override {
    // Recorded before done(), because the page's script stays blocked in alert() until done() lets
    // it go on.
    seen.emplace_back(m, f);
    done();
  }
  void decidePolicyForNavigationAction(web::WebView&, const web::NavigationAction&,
                                       web::DecisionHandler decide) override {
    decide(web::Decision::allow("test"));
  }
  void didFinishNavigation(web::WebView&, const web::Navigation&) override { finished = true; }
};

// Each test gets its own installation in a temporary folder, started by SetUp(). A test calls
// show() to load a page with alerts as both delegates, then reads what was recorded there.
class GtkFrameReportTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test's body, but TearDown() still runs.
  void SetUp() override { ASSERT_TRUE(backend.startIn(folder.path())); }
  // The window and its view are the platform's: they go before it does.
  void TearDown() override {
    view.reset();
    window.reset();
    backend.stop();
  }

  // Shows `html` at /page in a new web view and waits until it has loaded.
  void show(const std::string& html) {
    backend.server().setPage("/page", html);
    window = std::make_shared<ui::Window>(device().screenBounds());
    view = std::make_shared<web::WebView>(window->bounds(), web::WebViewConfiguration{});
    // Both delegates are set before load(): a script in the page can raise its alert while the
    // page is still loading.
    view->setUIDelegate(&alerts);
    view->setNavigationDelegate(&alerts);
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->load(web::URLRequest(backend.pageURL("/page")));
    // A fatal assertion in a helper leaves only the helper; the calling test goes on after show().
    ASSERT_TRUE(backend.pumpUntil([&] { return alerts.finished; }));
  }
  // The next alert, once it came.
  std::optional<std::pair<std::string, FrameInfo>> nextAlert(size_t before) {
    // before is the count taken ahead of the action: with 0 the wait ends at the first alert, with
    // 1 at the second. A timeout gives nullopt.
    if (!backend.pumpUntil([&] { return alerts.seen.size() > before; })) return std::nullopt;
    return alerts.seen.back();
  }
  // The cast is unchecked and relies on the GTK platform's engine being a WebKitEngine. The test
  // needs WebKit's own view to name a script world.
  WebKitWebView* webKitView() { return static_cast<gtk::WebKitEngine&>(view->engine()).webView(); }

  // Members are destroyed in reverse order, so the folder outlives the backend whose container
  // lies in it, and alerts outlives the view that points to it.
  TemporaryFolder folder;
  GtkContractBackend backend;
  Alerts alerts;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<web::WebView> view;
};

TEST_F(GtkFrameReportTest, ADialogRaisedPastTheExtensionsFunctionsComesFromAnUnknownFrame) {
  // The sandboxed frame may not raise dialogs: its call is announced, then ends with none.
  show("<html><body><iframe sandbox=\"allow-scripts\" srcdoc=\"<script>alert('tarneth.PushOk')</script>\">"
       "</iframe></body></html>");
  ASSERT_TRUE(alerts.seen.empty()) << "the sandboxed frame's alert was suppressed";
  // The origin expected of the main document; the path plays no part in it.
  const Origin site = *backend.pageURL("/").origin();
  const struct {
    const char* world;  // nullptr: the page's own
    FrameInfo placed;
  } cases[] = {
      // Another script world has the window's own alert, unannounced; the
      // suppressed frame's announcement must not place it either.
      {"merova-test", {}},
      {nullptr, {Frame::Main, site}},
  };
  // The order matters: merova-test runs first, with the sandboxed frame's call the latest one
  // announced. All the alerts carry the same text, so a leftover announcement would match and show
  // up as a wrong frame.
  for (const auto& c : cases) {
    const size_t before = alerts.seen.size();
    // Length -1 means the script is null-terminated, and a null world runs it in the page's own.
    // No completion callback is passed, as the test waits for the alert itself.
    webkit_web_view_evaluate_javascript(webKitView(), "alert('tarneth.PushOk')", -1, c.world, nullptr, nullptr,
                                        nullptr, nullptr);
    auto alert = nextAlert(before);
    ASSERT_TRUE(alert) << (c.world ? c.world : "page");
    EXPECT_EQ(alert->first, "tarneth.PushOk");
    EXPECT_EQ(alert->second, c.placed) << (c.world ? c.world : "page") << ": " << describe(alert->second);
  }
  // Detached so that nothing more is reported to alerts while TearDown() closes the view.
  view->setUIDelegate(nullptr);
  view->setNavigationDelegate(nullptr);
}

// Reads one JSON value per line and keeps file order. With exceptions off, a line that does not
// parse becomes a discarded value and is skipped; a file that cannot be opened gives an empty
// list.
std::vector<nlohmann::json> traceEvents(const std::string& file, const std::string& kind) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_discarded() && event.value("event", "") == kind) out.push_back(event);
  }
  return out;
}

// WebKit loads nothing it cannot use and says nothing about it; the web view notices.
TEST_F(GtkFrameReportTest, AWebProcessWithoutTheExtensionIsReportedAndPlacesNoDialog) {
  // SetUp() has already started the platform with the real extension. The directory is passed on
  // at start, so the test stops it, changes the option and starts again on the same container.
  backend.stop();
  const std::string broken = folder.path() + "/broken-extension";
  ASSERT_TRUE(files::ensurePrivateDirectory(broken));
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // platform starts. It sits where the module is looked for but cannot be loaded as one.
  std::ofstream(gtk::webProcessExtensionPath(broken)) << "not a module";
  const struct {
    std::string dir;
    const char* phase;
    Frame frame;
  } cases[] = {{broken, "missing", Frame::Unknown}, {MEROVA_WEB_EXTENSIONS_DIR, "ready", Frame::Main}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    backend.options().webExtensionsDir = c.dir;
    // One file per round, "missing.trace.jsonl" and "ready.trace.jsonl", so the log check at the
    // end sees only the round with the broken module.
    backend.options().traceFile = folder.path() + "/" + c.phase + ".trace.jsonl";
    ASSERT_TRUE(backend.start());
    // Clears finished and the earlier alert; otherwise the second show() would return before its
    // page had loaded, and the count below would be 2.
    alerts = Alerts{};
    show("<html><body><script>alert('tarneth.PushOk')</script></body></html>");
    // The inline script runs while the page is parsed, so its alert has been answered by the time
    // show() sees the load finish.
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].second.frame, c.frame) << describe(alerts.seen[0].second);
    view->setUIDelegate(nullptr);
    view->setNavigationDelegate(nullptr);
    // The same order as in TearDown(): view and window go before the platform they belong to. The
    // trace is read only after the platform is gone.
    view.reset();
    window.reset();
    backend.stop();
    const auto reports = traceEvents(backend.options().traceFile, "webExtension");
    // Fatal because the next lines index the first report.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0]["phase"], c.phase);
    EXPECT_EQ(reports[0]["dir"], c.dir);
  }
  // Beyond the structured report, the broken round must also leave a readable log line that names
  // the directory tried.
  const auto logs = traceEvents(folder.path() + "/missing.trace.jsonl", "log");
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const nlohmann::json& e) {
    return e["line"] == "web view: the web process extension did not start from " + broken +
                            "; every dialog counts as from an unknown frame";
  }));
  ASSERT_TRUE(backend.start());  // for TearDown
}

}  // namespace
}  // namespace contract
