// What only the GTK backend has: its start-up errors, GIO's refusal of
// local files opened outside, real widgets and pixels, TLS pinning, and
// WebKit's JavaScript values and dialogs.
#include <gtk/gtk.h>

#include <fstream>

#include "GtkContractBackend.h"
#include "ScreenshotPixels.h"
#include "SelfSignedCertificate.h"
#include "platform/Image.h"
#include "platform/Platform.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/app/GtkApplicationPeer.h"
#include "platform/gtk/ui/GtkControlPeers.h"
#include "platform/gtk/ui/GtkUiBackend.h"
#include "platform/gtk/ui/Spinner.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/Screenshot.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;

// The backend is configured but not started here: each test calls start() itself or, for the
// start-up errors, passes a changed copy of the options to GtkPlatform::create.
class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override { configure(backend); }
  // Takes the backend as a parameter because the certificate test builds a second one, with its
  // own server certificate, and needs the same folders in it.
  void configure(ContractBackend& b) {
    b.options().containerDir = folder.path() + "/container";
    b.options().keychainDir = folder.path() + "/keychain";
    b.options().resourcesDir = MEROVA_RESOURCES_DIR;
  }
  // The temporary stream is closed at the end of its statement, so the content is on disk before
  // the path is returned.
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = folder.path() + "/" + name;
    std::ofstream(path) << content;
    return path;
  }

  TemporaryFolder folder;
  GtkContractBackend backend;
};

// A window with views in it, shown.
struct Screen {
  // The size comes from device(), and the window needs a peer, so tests make a Screen only after
  // the backend has started.
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(device().screenBounds());
  Screen() { window->makeKeyAndVisible(); }
  GtkWidget* root() const { return gtk::widgetOf(*window); }
};

// Bounds are relative to root, not to the widget's parent. GTK reports failure when it cannot
// relate the two widgets, for instance after one has left the tree.
graphene_rect_t boundsIn(GtkWidget* widget, GtkWidget* root) {
  graphene_rect_t r = GRAPHENE_RECT_INIT(-1, -1, -1, -1);
  if (!gtk_widget_compute_bounds(widget, root, &r)) ADD_FAILURE() << "no bounds";
  return r;
}

// GTK keeps opacity in 8 bits.
bool sameOpacity(double a, double b) { return std::abs(a - b) < 1.0 / 255 + 1e-9; }


TEST_F(GtkBackendTest, AStartThatCannotGoAheadSaysWhyInOneMessageAndInstallsNothing) {
  // Serves two cases: as a certificate it is readable but holds no PEM, and as the parent of the
  // container path it makes creating that folder impossible.
  const std::string notAFolder = file("plain-file", "x");
  const std::string certificate = file("cert.pem", makeSelfSignedCertificate().certificate);
  const std::string fifo = folder.path() + "/cert-fifo.pem";
  // Nothing opens the writing end, so a plain blocking open for reading would wait and this test
  // would hang rather than fail.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::function<void(PlatformOptions&)> change;
    std::string message;
  } cases[] = {
      {[&](PlatformOptions& o) { o.traceFile = folder.path() + "/missing/trace.jsonl"; }, "cannot open the trace file"},
      {[&](PlatformOptions& o) {
         o.trustedCertificate = folder.path() + "/missing.pem";
         o.trustedHost = "127.0.0.1";
       },
       "cannot read the trusted certificate"},
      {[&](PlatformOptions& o) { o.trustedCertificate = notAFolder, o.trustedHost = "127.0.0.1"; },
       "cannot read the trusted certificate"},
      {[&](PlatformOptions& o) { o.trustedCertificate = certificate; }, "needs a trusted host"},
      // A FIFO once held the start forever, deaf to SIGTERM.
      {[&](PlatformOptions& o) {
         o.trustedCertificate = fifo;
         o.trustedHost = "127.0.0.1";
       },
       "cannot read the trusted certificate"},
      {[&](PlatformOptions& o) { o.containerDir = notAFolder + "/container"; }, "the container folder is not usable"},
      // Without the extension no dialog could be placed: no web view then, rather than one that trusts blindly.
      {[&](PlatformOptions& o) { o.webExtensionsDir = folder.path(); }, "without its web process extension"},
      {[&](PlatformOptions& o) { o.webExtensionsDir = ""; }, "no folder is set for the web process extension"},
  };
  for (const auto& c : cases) {
    // A new copy for each case, so that one case's change cannot cause the error expected of the
    // next.
    PlatformOptions options = backend.options();
    c.change(options);
    auto created = gtk::GtkPlatform::create(options, false);
    ASSERT_FALSE(created.ok()) << c.message;
    EXPECT_NE(created.error().message.find(c.message), std::string::npos) << created.error().message;
    // The message must stay on a single line because the process entry prints it as one line on
    // stderr.
    EXPECT_EQ(created.error().message.find('\n'), std::string::npos) << created.error().message;
    EXPECT_FALSE(platform::installed()) << c.message;
  }
  // And with the certificate and its host, the start goes ahead.
  PlatformOptions options = backend.options();
  // The same certificate file was refused above for want of a host, so this success shows that the
  // refusals came from the changes and not from the fixture's setup.
  options.trustedCertificate = certificate;
  options.trustedHost = "127.0.0.1";
  EXPECT_TRUE(gtk::GtkPlatform::create(options, false).ok());
}

// The allow list is portable and tested on the headless backend; GIO adds
// only its own view of what is a file on this machine.
TEST_F(GtkBackendTest, WhatGioOpensAsALocalFileIsRefusedByThePeer) {
  ASSERT_TRUE(backend.start());
  gtk::GtkApplicationPeer peer([](int) {});
  struct Case {
    const char* address;
    bool local;
  } cases[] = {
      {"file:///etc/passwd", true},
      {"FILE:///etc/passwd", true},
      {"File:/etc/passwd", true},
      {"file://localhost/etc/passwd", true},
      {"file://elsewhere.example/etc/passwd", true},
      {"https://shop.example/event?id=1", false},
      {"http://127.0.0.1:8443/", false},
      {"mailto:help@shop.example", false},
      {"tel:+82215880000", false},
      {"rororudovorov://open", false},
  };
  for (const auto& c : cases) {
    auto url = URL::parse(c.address);
    ASSERT_TRUE(url) << c.address;
    // An empty optional means the peer has no objection; nothing is opened in this test.
    const auto why = peer.refusalReason(*url);
    EXPECT_EQ(why.has_value(), c.local) << c.address;
    if (why) {
      EXPECT_EQ(*why, "local file") << c.address;
    }
  }
}

TEST_F(GtkBackendTest, ARefusedAddressAnswersFalseLaterOnTheMainQueue) {
  ASSERT_TRUE(backend.start());
  gtk::GtkApplicationPeer peer([](int) {});
  // Optional, so that "no answer yet" can be told from the answer false; the check right after
  // openURL is for emptiness, not for the value.
  std::optional<bool> answer;
  bool onMain = false;
  peer.openURL(*URL::parse("file:///etc/passwd"), [&](bool ok) {
    answer = ok;
    onMain = mainQueue().isCurrent();
  });
  EXPECT_FALSE(answer) << "the answer never comes at once";
  ASSERT_TRUE(backend.pumpUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
  EXPECT_TRUE(onMain);
}

TEST_F(GtkBackendTest, ViewsArePlacedAtTheirFramesInSubviewOrder) {
  ASSERT_TRUE(backend.start());
  Screen screen;
  auto back = std::make_shared<ui::View>(Rect(10, 20, 200, 300));
  auto front = std::make_shared<ui::View>(Rect(30, 40, 50, 60));
  auto inner = std::make_shared<ui::View>(Rect(5, 6, 7, 8));
  screen.window->addSubview(back);
  screen.window->addSubview(front);
  back->addSubview(inner);
  // Waits for the innermost view, which can be mapped only once its parents are. The short pump
  // after it leaves time for layout, as bounds read before allocation would be meaningless.
  ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(gtk::widgetOf(*inner)); }));
  backend.pumpFor(50ms);

  // Places are in window coordinates: inner's frame starts at (5, 6) inside back, which starts at
  // (10, 20), so inner is expected at (15, 26) with its size unchanged.
  struct Expect {
    std::shared_ptr<ui::View> view;
    graphene_rect_t at;
  } expects[] = {{back, GRAPHENE_RECT_INIT(10, 20, 200, 300)},
                 {front, GRAPHENE_RECT_INIT(30, 40, 50, 60)},
                 {inner, GRAPHENE_RECT_INIT(15, 26, 7, 8)}};
  for (const auto& e : expects) {
    const graphene_rect_t got = boundsIn(gtk::widgetOf(*e.view), screen.root());
    EXPECT_TRUE(graphene_rect_equal(&got, &e.at))
        << got.origin.x << "," << got.origin.y << " " << got.size.width << "x" << got.size.height;
  }
  // The window's content is the phone's screen.
  EXPECT_EQ(gtk_widget_get_width(screen.root()), 375);
  EXPECT_EQ(gtk_widget_get_height(screen.root()), 667);
  // Later subviews are drawn later, on top; adding again brings a view to the front.
  EXPECT_EQ(gtk_widget_get_next_sibling(gtk::widgetOf(*back)), gtk::widgetOf(*front));
  // GTK draws siblings in order, so the list says what is on top. It was back, front; adding back
  // again moves it instead of duplicating it, which leaves front, back.
  screen.window->addSubview(back);
  EXPECT_EQ(gtk_widget_get_next_sibling(gtk::widgetOf(*front)), gtk::widgetOf(*back));

  front->setFrame(Rect(100, 110, 20, 30));
  backend.pumpFor(50ms);
  const graphene_rect_t moved = boundsIn(gtk::widgetOf(*front), screen.root());
  const graphene_rect_t want = GRAPHENE_RECT_INIT(100, 110, 20, 30);
  EXPECT_TRUE(graphene_rect_equal(&moved, &want));
  front->setHidden(true);
  EXPECT_FALSE(gtk_widget_get_visible(gtk::widgetOf(*front)));

  inner->removeFromSuperview();
  // The test still holds inner, so its widget exists after the removal and can be asked for its
  // parent.
  EXPECT_EQ(gtk_widget_get_parent(gtk::widgetOf(*inner)), nullptr);
}

TEST_F(GtkBackendTest, AnAnimatedAlphaChangeRunsOverItsDurationToTheTarget) {
  ASSERT_TRUE(backend.start());
  Screen screen;
  auto view = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
  view->setBackgroundColor(Color{1, 0, 0, 1});
  screen.window->addSubview(view);
  GtkWidget* widget = gtk::widgetOf(*view);
  ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(widget); }));

  // Stays empty until the completion runs, which separates "still animating" from a completion
  // that reports false.
  std::optional<bool> finished;
  ui::animate({0.3, 0, false, ui::TimingFunction::EaseInEaseOut}, [&] { view->setAlpha(0.25); },
              [&](bool f) { finished = f; });
  // The change is shown over the duration, starting from what was on screen.
  EXPECT_TRUE(sameOpacity(gtk_widget_get_opacity(widget), 1.0));
  // One sample for each check of the pump's condition. These are the evidence that the opacity
  // passed through middle values and did not jump from 1 to 0.25.
  std::vector<double> seen;
  ASSERT_TRUE(backend.pumpUntil([&] {
    seen.push_back(gtk_widget_get_opacity(widget));
    // Both conditions are needed: the completion and the last opacity value are not assumed to
    // come in a particular order.
    return finished && sameOpacity(gtk_widget_get_opacity(widget), 0.25);
  }));
  EXPECT_TRUE(*finished);
  // Some frames showed values in between.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double o) { return o > 0.3 && o < 0.95; }));

  // Without an animation the change is immediate; a transition fades the content in.
  view->setAlpha(0.8);
  EXPECT_TRUE(sameOpacity(gtk_widget_get_opacity(widget), 0.8));
  view->layer().addAnimation(ui::Transition{0.2}, "fade");
  // The fade starts from nothing: the widget drops to 0 at once while the view's alpha is still
  // 0.8, and the opacity then climbs back to that alpha rather than to 1.
  EXPECT_TRUE(sameOpacity(gtk_widget_get_opacity(widget), 0.0));
  EXPECT_TRUE(backend.pumpUntil([&] { return sameOpacity(gtk_widget_get_opacity(widget), 0.8); }));
}

// Focus, role and activation are checked on the GtkButton held by the peer, while mapping and
// targeting are checked on the widget that widgetOf returns.
GtkWidget* gtkButtonOf(const ui::Button& b) { return dynamic_cast<gtk::ButtonPeer*>(b.peer())->button(); }

GtkAccessibleRole roleOf(GtkWidget* w) {
  GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_NONE;
  g_object_get(w, "accessible-role", &role, nullptr);
  return role;
}

TEST_F(GtkBackendTest, AModalViewTakesTheKeyboardKeepsItAndGivesItBackWhenItGoes) {
  ASSERT_TRUE(backend.start());
  Screen screen;
  int pageTaps = 0, confirmTaps = 0;
  auto page = std::make_shared<ui::Button>(Rect(10, 10, 100, 44));
  page->setTitle("page", {}, {0, 0, 0, 1});
  page->setTouchUpInside([&](ui::Button&) { ++pageTaps; });
  screen.window->addSubview(page);
  ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(gtk::widgetOf(*page)); }));
  // The page's button gets the focus first, so that there is a place for the keyboard to return to
  // once the card goes.
  ASSERT_TRUE(gtk_widget_grab_focus(gtkButtonOf(*page)));

  auto card = std::make_shared<ui::View>(Rect(0, 0, 375, 667));
  // The trait is set before the card enters the window, and the dialog role is expected already at
  // that point, before anything is shown.
  card->setAccessibilityTraits(ui::AccessibilityTrait::Modal);
  card->setAccessibilityLabel("제목");
  // The one control in the card. With nowhere else to go inside it, Tab in either direction has to
  // end on this button again.
  auto confirm = std::make_shared<ui::Button>(Rect(20, 300, 335, 48));
  confirm->setTitle("확인", {}, {0, 0, 0, 1});
  confirm->setTouchUpInside([&](ui::Button&) { ++confirmTaps; });
  card->addSubview(confirm);
  EXPECT_EQ(roleOf(gtk::widgetOf(*card)), GTK_ACCESSIBLE_ROLE_DIALOG);
  EXPECT_EQ(roleOf(gtkButtonOf(*confirm)), GTK_ACCESSIBLE_ROLE_BUTTON);
  screen.window->addSubview(card);
  ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(gtk::widgetOf(*confirm)); }));

  GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(screen.root()));
  EXPECT_EQ(gtk_window_get_focus(window), gtkButtonOf(*confirm)) << "the card did not take the keyboard";
  // Tab in either direction finds nothing outside the card.
  for (auto direction : {GTK_DIR_TAB_FORWARD, GTK_DIR_TAB_BACKWARD, GTK_DIR_TAB_FORWARD}) {
    // Emits the window signal that GTK's Tab key bindings use, so the focus movement is tested
    // without making up key events.
    g_signal_emit_by_name(window, "move-focus", direction);
    EXPECT_EQ(gtk_window_get_focus(window), gtkButtonOf(*confirm)) << "the keyboard left the card";
  }
  // The button's keyboard activation (Space, Enter) is its tap, once GTK has shown it pressed.
  gtk_widget_activate(gtk_window_get_focus(window));
  // Activation shows the button pressed for a moment before the click, so the count has to be
  // awaited and cannot be read straight away.
  EXPECT_TRUE(backend.pumpUntil([&] { return confirmTaps == 1; }));
  EXPECT_FALSE(gtk_widget_get_can_target(gtk::widgetOf(*page)));

  card->removeFromSuperview();
  // Gives the main loop a moment before the focus is read, so the hand-back need not happen inside
  // removeFromSuperview.
  backend.pumpFor(50ms);
  EXPECT_EQ(gtk_window_get_focus(window), gtkButtonOf(*page)) << "the keyboard did not go back";
  EXPECT_TRUE(gtk_widget_get_can_target(gtk::widgetOf(*page)));
  gtk_widget_activate(gtkButtonOf(*page));
  EXPECT_TRUE(backend.pumpUntil([&] { return pageTaps == 1; }));
  // Still one: activating the page's button did not reach the card that was removed.
  EXPECT_EQ(confirmTaps, 1);
}

// Records one web view's loads.
struct Loads : web::NavigationDelegate {
  // Each entry is an outcome and a path, such as "finished /first". The errors go to a separate
  // list, so an index into failures counts failed loads only.
  std::vector<std::string> events;
  std::vector<Error> failures;
  std::vector<web::NavigationAction> actions;
  // The action is stored before the handler is called, so it is in the list whatever the answer
  // sets off. The handler must be called, or the navigation would stay undecided.
  void decidePolicyForNavigationAction(web::WebView&, const web::NavigationAction& a, web::DecisionHandler h) override {
    actions.push_back(a);
    h(web::Decision::allow("test"));
  }
  // The frames the navigations to `path` reported.
  std::vector<web::Frame> framesFor(const std::string& path) const {
    // Keeps the order in which the decisions were asked for. A path that was not asked about gives
    // an empty list, which the window.open case relies on.
    std::vector<web::Frame> out;
    for (const auto& a : actions)
      if (a.request.url.path() == path) out.push_back(a.targetFrame);
    return out;
  }
  void didFinishNavigation(web::WebView& v, const web::Navigation&) override {
    events.push_back("finished " + v.url()->path());
  }
  void didFailProvisionalNavigation(web::WebView& v, const web::Navigation&, const Error& e) override {
    // A load that fails before it commits has not replaced the page's address, so url() would
    // still name the previous page; the address that failed is the provisional one.
    events.push_back("failedProvisional " + v.provisionalURL()->path());
    failures.push_back(e);
  }
  bool saw(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

struct WebScreen : Screen {
  Loads loads;
  std::shared_ptr<web::WebView> view;
  explicit WebScreen(Rect frame) {
    view = std::make_shared<web::WebView>(frame, web::WebViewConfiguration{});
    view->setNavigationDelegate(&loads);
    window->addSubview(view);
  }
  // The window in the base class also holds the view and is destroyed after this class's members.
  // Without this reset the view would outlive loads with a pointer to it still set.
  ~WebScreen() { view->setNavigationDelegate(nullptr); }
};

// The network-activity indicator: a spinner in the status-bar strip, above
// every view, shown only while on, and still above a view added later.
TEST_F(GtkBackendTest, TheActivitySpinnerSitsInTheStatusBarStripAboveEveryView) {
  ASSERT_TRUE(backend.start());
  Screen screen;
  // Page and later both cover the whole screen, so a spinner placed below either of them would be
  // hidden. One is added before the indicator goes on and one after it.
  auto page = std::make_shared<ui::View>(device().screenBounds());
  page->setBackgroundColor(Color{1, 1, 1, 1});
  screen.window->addSubview(page);
  backend.platform().ui().setNetworkActivity(true);
  auto later = std::make_shared<ui::View>(device().screenBounds());
  screen.window->addSubview(later);
  GtkWidget* root = screen.root();
  // The last child is drawn on top. If the view added later had gone above the spinner, it would
  // be found here and fail the drawing-area check.
  GtkWidget* spinner = gtk_widget_get_last_child(root);
  ASSERT_TRUE(spinner && GTK_IS_DRAWING_AREA(spinner));
  ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(spinner) != FALSE; }));
  EXPECT_TRUE(gtk::spinner::isSpinning(spinner));
  const graphene_rect_t at = boundsIn(spinner, root);
  // The lower edge has to stay within the top safe-area inset, so the spinner does not reach into
  // the page's content; the next check keeps it at the left edge.
  EXPECT_LE(at.origin.y + at.size.height, device().safeAreaInsets().top);
  EXPECT_LT(at.origin.x, 20);
  backend.platform().ui().setNetworkActivity(false);
  EXPECT_FALSE(gtk_widget_get_visible(spinner));
}

TEST_F(GtkBackendTest, AScreenshotShowsTheViewsAndTheWebContent) {
  ASSERT_TRUE(backend.start());
  // The web view takes rows 0 to 299 and the red view the remaining 367 of 667, so a single
  // picture shows both kinds of content without overlap.
  WebScreen screen(Rect(0, 0, 375, 300));
  auto below = std::make_shared<ui::View>(Rect(0, 300, 375, 367));
  below->setBackgroundColor(Color{1, 0, 0, 1});
  screen.window->addSubview(below);
  screen.view->load(web::URLRequest(backend.pageURL("/first")));
  ASSERT_TRUE(backend.pumpUntil([&] { return screen.loads.saw("finished /first"); }));

  const std::string png = folder.path() + "/shot.png";
  GtkWidget* content = gtk_window_get_child(backend.platform().ui().firstWindow());
  ASSERT_EQ(content, screen.root());
  // The page's pixels arrive a few frames after the load finished; look now and then.
  bool pending = false, green = false;
  auto last = std::chrono::steady_clock::now();
  ASSERT_TRUE(backend.pumpUntil([&] {
    // The pump checks this condition far more often than a picture can be taken. One picture at a
    // time, with at least 100 ms between them, keeps the captures from piling up or overwriting
    // the file being read.
    if (pending || std::chrono::steady_clock::now() - last < 100ms) return green;
    pending = true;
    gtk::writeScreenshotAfterNextFrame(content, png, [&](Status s) {
      pending = false;
      last = std::chrono::steady_clock::now();
      // (187, 150) is the middle of the web view. A picture that failed or came too early leaves
      // green false, and a later check tries again.
      green = s.ok() && near(pixelAt(png, 187, 150), Pixel{0x22, 0xaa, 0x66}, 8);
    });
    return green;
  })) << "the page's green never showed in the picture: " << png;
  // Row 500 lies in the red view. The pixel is read from the same file that just showed the green,
  // so both were in one picture.
  EXPECT_TRUE(near(pixelAt(png, 187, 500), Pixel{255, 0, 0}, 8));
}

// JPEG is the backend's to decode: its pictures keep their size and colour,
// and scale down to a fit.
TEST_F(GtkBackendTest, JpegPicturesDecodeThroughTheBackendsDecoder) {
  ASSERT_TRUE(backend.start());
  auto made = gtk::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 8));
  // The fill value is read as RGBA: red 0x30, green 0x80, blue 0xc0, alpha 0xff. The picture has
  // no alpha channel, so only the first three matter.
  gdk_pixbuf_fill(made.get(), 0x3080c0ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(made.get(), &buffer, &size, "jpeg", nullptr, "quality", "95", nullptr));
  // The bytes are copied into the string first, because the buffer belongs to the caller and is
  // released with g_free on the next line.
  const std::string jpeg(buffer, size);
  g_free(buffer);

  const struct {
    Image::Fit fit;
    // The empty fit keeps 16 by 8. Fitting into 8 by 8 is limited by the width: 8 / 16 = 0.5, so
    // the height becomes 4 and the proportions are kept.
    int width, height;
  } cases[] = {{{}, 16, 8}, {{8, 8}, 8, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    auto image = Image::decode(jpeg, c.fit);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
    // A flat colour survives JPEG's loss within a few levels.
    const auto px = image->rgba();
    EXPECT_NEAR(px[0], 0x30, 4);
    EXPECT_NEAR(px[1], 0x80, 4);
    EXPECT_NEAR(px[2], 0xc0, 4);
    // JPEG carries no alpha, so the decoder has to fill it in as fully opaque; here no tolerance
    // is allowed.
    EXPECT_EQ(px[3], 255);
  }
}

TEST_F(GtkBackendTest, APinnedCertificateIsTrustedForItsHostOnly) {
  const CertificatePem pem = makeSelfSignedCertificate();
  ASSERT_FALSE(pem.certificate.empty());
  // Its server uses this certificate and key, so pages come over TLS. The fixture's own backend is
  // not started in this test.
  GtkContractBackend https(pem.certificate + pem.key);
  configure(https);
  https.options().trustedCertificate = file("store.pem", pem.certificate);
  // The certificate is pinned for this name alone. Both loads below reach the same server and
  // differ in the host they use, so the host decides the outcome.
  https.options().trustedHost = "127.0.0.1";
  ASSERT_TRUE(https.start());
  ASSERT_TRUE(https.server().ok());

  WebScreen screen(Rect(0, 0, 375, 667));
  screen.view->load(web::URLRequest(*URL::parse(https.server().origin("127.0.0.1") + "/first")));
  // Waits for one event of either kind, so an unexpected failure shows up in the next line with
  // its text instead of as a timeout.
  ASSERT_TRUE(https.pumpUntil([&] { return screen.loads.events.size() == 1; }));
  EXPECT_EQ(screen.loads.events[0], "finished /first");

  // The same server by another name: the pin does not cover it, and there is no "load anyway".
  screen.view->load(web::URLRequest(*URL::parse(https.server().origin("localhost") + "/second")));
  ASSERT_TRUE(https.pumpUntil([&] { return screen.loads.events.size() == 2; }));
  EXPECT_EQ(screen.loads.events[1], "failedProvisional /second");
  ASSERT_EQ(screen.loads.failures.size(), 1u);
  EXPECT_TRUE(screen.loads.failures[0].is(platform::ErrorDomain::URLLoading, platform::url_error::ServerCertificateUntrusted)) << screen.loads.failures[0].message;
}

TEST_F(GtkBackendTest, JavaScriptResultsArriveAsPropertyListValues) {
  ASSERT_TRUE(backend.start());
  WebScreen screen(Rect(0, 0, 375, 667));
  screen.view->load(web::URLRequest(backend.pageURL("/first")));
  ASSERT_TRUE(backend.pumpUntil([&] { return screen.loads.saw("finished /first"); }));

  // A null or undefined result arrives as no value and no error, while an exception gives no value
  // and an error. Inside an object a null member is dropped: {a, b, c: null} arrives with a and b
  // only.
  struct Case {
    const char* script;
    OptionalValue value;
    bool error;
  } cases[] = {
      {"'text'", Value("text"), false},
      {"42", Value(42), false},
      {"1.5", Value(1.5), false},
      {"false", Value(false), false},
      {"({a: 1, b: [true, 'x', 2.5], c: null})",
       Value(ValueMap{{"a", Value(1)}, {"b", Value(ValueArray{Value(true), Value("x"), Value(2.5)})}}), false},
      {"undefined", std::nullopt, false},
      {"null", std::nullopt, false},
      {"document.body.querySelector('p').textContent", Value("/first"), false},
      {"throw new Error('boom')", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // The outer optional tells whether the callback has run. It is needed because a valid answer,
    // such as the one for "undefined", can have both parts empty.
    std::optional<std::pair<OptionalValue, std::optional<Error>>> answer;
    screen.view->evaluateJavaScript(c.script, [&](OptionalValue v, std::optional<Error> e) { answer.emplace(v, e); });
    ASSERT_TRUE(backend.pumpUntil([&] { return answer.has_value(); })) << c.script;
    EXPECT_EQ(answer->first, c.value) << c.script;
    EXPECT_EQ(answer->second.has_value(), c.error) << c.script;
  }
}

// Answers each kind of dialog: some at once, some later.
struct Dialogs : web::UIDelegate {
  std::vector<std::string> shown;
  void runJavaScriptAlertPanel(web::WebView&, const std::string& m, const web::FrameInfo&,
                               std::function<void()> done) override {
    shown.push_back("alert " + m);
    // The panel function returns before done is called, so the script must stay stopped while the
    // main loop runs on.
    mainQueue().postAfter(Duration(30), done);
  }
  void runJavaScriptConfirmPanel(web::WebView&, const std::string& m, const web::FrameInfo&,
                                 std::function<void(bool)> done) override {
    shown.push_back("confirm " + m);
    // The opposite case: the answer is given before the panel function returns, which the caller
    // has to accept as well.
    done(true);
  }
  void runJavaScriptTextInputPanel(web::WebView&, const std::string& m, const std::string& def, const web::FrameInfo&,
                                   std::function<void(std::optional<std::string>)> done) override {
    shown.push_back("prompt " + m + " [" + def + "]");
    // Only the prompt "name" gets a text, and that later. Any other prompt is answered at once
    // with nullopt, which stands for Cancel.
    if (m == "name") mainQueue().postAfter(Duration(30), [done] { done(std::string("bob")); });
    else done(std::nullopt);
  }
};

TEST_F(GtkBackendTest, ScriptDialogsWaitForTheirAnswersGivenAtOnceOrLater) {
  ASSERT_TRUE(backend.start());
  backend.server().setPage("/dialogs",
                           "<html><body><script>alert('hi'); var c = confirm('sure?'); var p = prompt('name', 'def');"
                           "var q = prompt('again'); document.title = c + '|' + p + '|' + q;</script></body></html>");
  WebScreen screen(Rect(0, 0, 375, 667));
  Dialogs dialogs;
  screen.view->setUIDelegate(&dialogs);
  screen.view->load(web::URLRequest(backend.pageURL("/dialogs")));
  // The dialogs are opened by an inline script, so the page cannot finish loading until all four
  // have been answered. A lost answer would show up here as a timeout.
  ASSERT_TRUE(backend.pumpUntil([&] { return screen.loads.saw("finished /dialogs"); }));

  // The order proves that each dialog held back the next. The second prompt gives no default text,
  // which reaches the delegate as an empty string.
  EXPECT_EQ(dialogs.shown,
            (std::vector<std::string>{"alert hi", "confirm sure?", "prompt name [def]", "prompt again []"}));
  std::optional<OptionalValue> title;
  screen.view->evaluateJavaScript("document.title", [&](OptionalValue v, std::optional<Error>) { title = v; });
  ASSERT_TRUE(backend.pumpUntil([&] { return title.has_value(); }));
  // The page joins the three results: true from the confirm, bob from the delayed prompt, and null
  // because a cancelled prompt returns null in JavaScript.
  EXPECT_EQ(*title, OptionalValue(Value("true|bob|null")));
  // dialogs was declared after screen and so is destroyed before it; the view must drop its
  // pointer first.
  screen.view->setUIDelegate(nullptr);
}

// Records the page's requests for windows.
struct Windows : web::UIDelegate {
  std::vector<web::NavigationAction> asked;
  std::shared_ptr<web::WebView> createWebView(web::WebView&, const web::WebViewConfiguration&,
                                              const web::NavigationAction& a, const web::WindowFeatures&) override {
    asked.push_back(a);
    // Null refuses the window, so the request is recorded and nothing is opened.
    return nullptr;
  }
};

TEST_F(GtkBackendTest, APageAsksForNewWindowsByLinkTargetAndByScript) {
  ASSERT_TRUE(backend.start());
  backend.server().setPage("/opener", "<html><body><a id='blank' href='/second' target='_blank'>go</a></body></html>");
  WebScreen screen(Rect(0, 0, 375, 667));
  Windows windows;
  screen.view->setUIDelegate(&windows);
  screen.view->load(web::URLRequest(backend.pageURL("/opener")));
  ASSERT_TRUE(backend.pumpUntil([&] { return screen.loads.saw("finished /opener"); }));

  // A link's target passes the policy as a new window first; WebKit asks
  // for a script's window without a policy decision.
  struct Case {
    const char* script;
    const char* path;
    // The frames that the policy decision should have reported for this path; empty when no
    // decision is expected.
    std::vector<web::Frame> decided;
  } cases[] = {{"document.getElementById('blank').click()", "/second", {web::Frame::NewWindow}},
               {"window.open('/first')", "/first", {}}};
  for (const auto& c : cases) {
    // The list grows over the cases, so the wait is for a new entry; a plain check for "not empty"
    // would let the second case read the first one's request.
    const size_t before = windows.asked.size();
    screen.view->evaluateJavaScript(c.script);
    ASSERT_TRUE(backend.pumpUntil([&] { return windows.asked.size() > before; })) << c.script;
    EXPECT_EQ(windows.asked.back().request.url.path(), c.path) << c.script;
    EXPECT_EQ(windows.asked.back().targetFrame, web::Frame::NewWindow) << c.script;
    EXPECT_EQ(screen.loads.framesFor(c.path), c.decided) << c.script;
  }
  // No window was made and the page stayed.
  EXPECT_EQ(screen.view->url(), backend.pageURL("/opener"));
  // windows goes out of scope before screen, so the view must let go of it here.
  screen.view->setUIDelegate(nullptr);
}

TEST_F(GtkBackendTest, ARedirectCommitsItsFinalAddress) {
  ASSERT_TRUE(backend.start());
  backend.server().setRedirect("/moved", "/first");
  WebScreen screen(Rect(0, 0, 375, 667));
  screen.view->load(web::URLRequest(backend.pageURL("/moved")));
  // The finish event is recorded with the address the view has by then, so a redirected load
  // finishes as /first and not as /moved.
  ASSERT_TRUE(backend.pumpUntil([&] { return screen.loads.saw("finished /first"); }))
      << testing::PrintToString(screen.loads.events);
  EXPECT_EQ(screen.view->url(), backend.pageURL("/first"));
  // Once the load has committed, its address is in url() and no pending one may remain.
  EXPECT_EQ(screen.view->provisionalURL(), std::nullopt);
  // The address given to load() is asked about exactly once, for the main frame.
  EXPECT_EQ(screen.loads.framesFor("/moved"), std::vector<web::Frame>{web::Frame::Main});
  // Whether WebKit asks about the redirect's target, it cannot say which frame it is for.
  for (web::Frame f : screen.loads.framesFor("/first")) EXPECT_EQ(f, web::Frame::Unknown);
  const auto seen = backend.seen();
  // Two requests in all: the redirect was followed by the engine once, and neither address was
  // fetched a second time.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/moved");
  EXPECT_EQ(seen[1].path, "/first");
}

TEST_F(GtkBackendTest, ASubframeNavigationNeverClaimsTheMainFrame) {
  ASSERT_TRUE(backend.start());
  backend.server().setPage("/framed", "<html><body><iframe src='/second'></iframe></body></html>");
  WebScreen screen(Rect(0, 0, 375, 667));
  screen.view->load(web::URLRequest(backend.pageURL("/framed")));
  ASSERT_TRUE(backend.pumpUntil([&] { return screen.loads.saw("finished /framed"); }));
  const auto frames = screen.loads.framesFor("/second");
  ASSERT_EQ(frames.size(), 1u) << "WebKit asks about subframe navigations too";
  // Either answer is accepted because the backend cannot always tell the frame; claiming Main is
  // what would fail.
  EXPECT_TRUE(frames[0] == web::Frame::Sub || frames[0] == web::Frame::Unknown) << web::name(frames[0]);
  // The frame's load leaves the main frame's address alone.
  EXPECT_EQ(screen.view->url(), backend.pageURL("/framed"));
  // The iframe's load adds no finish event of its own, so a delegate sees one "finished" for the
  // whole page.
  EXPECT_EQ(screen.loads.events, std::vector<std::string>{"finished /framed"});
}

}  // namespace
}  // namespace contract
