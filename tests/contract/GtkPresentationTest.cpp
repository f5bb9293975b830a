// The alert and the toast as GTK draws them over a real page: where the
// card sits and what it looks like, that it takes every click and key from
// the page while it is up, that a toast takes none, their accessible
// roles, and that nothing of either exists before the first one shows.
// Clicks and keys go through the X server; pictures go to the build folder.
#include <gtk/gtk.h>

#include <filesystem>

#include "GtkContractBackend.h"
#include "ScreenshotPixels.h"
#include "XInput.h"
#include "platform/Platform.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/Screenshot.h"
#include "platform/gtk/ui/WordWrap.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;

// A page that counts the clicks and keys it gets.
constexpr const char* kCountingPage = R"html(<!doctype html><meta charset="utf-8">
<body style="margin:0;height:100vh;background:#3478f6">
<script>
window.clicks = 0; window.keys = 0;
document.addEventListener('click', () => window.clicks++);
document.addEventListener('keydown', () => window.keys++);
</script>)html";

class Loads : public web::NavigationDelegate {
 public:
  bool finished = false;
  void decidePolicyForNavigationAction(web::WebView&, const web::NavigationAction&, web::DecisionHandler d) override {
    d(web::Decision::allow("test page"));
  }
  void didFinishNavigation(web::WebView&, const web::Navigation&) override { finished = true; }
};


std::string describe(const std::optional<Pixel>& p) {
  return p ? std::to_string(p->r) + "," + std::to_string(p->g) + "," + std::to_string(p->b) : "none";
}

class GtkPresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.startIn(folder.path()));
    backend.server().setPage("/counting", kCountingPage);
    window = std::make_shared<ui::Window>(device().screenBounds());
    root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    page = std::make_shared<web::WebView>(window->bounds(), web::WebViewConfiguration{});
    page->setNavigationDelegate(&loads);
    root->view()->addSubview(page);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    if (page) page->setNavigationDelegate(nullptr);
    page.reset();
    root.reset();
    window.reset();
    backend.stop();
  }

  GtkWidget* content() const { return gtk::widgetOf(*window); }
  GtkWindow* toplevel() const { return GTK_WINDOW(gtk_widget_get_root(content())); }

  void loadCountingPage() {
    page->load(web::URLRequest(backend.pageURL("/counting")));
    ASSERT_TRUE(backend.pumpUntil([&] { return loads.finished; }));
    ASSERT_TRUE(focusWindow(toplevel()));
    ASSERT_TRUE(backend.pumpUntil([&] { return gtk_window_is_active(toplevel()) != FALSE; }));
  }

  // The page's counter, read back through the page itself.
  std::optional<std::string> counter(const char* name) {
    std::optional<std::string> out;
    bool done = false;
    page->evaluateJavaScript(std::string("String(window.") + name + ")", [&](OptionalValue v, std::optional<Error>) {
      if (v && v->asString()) out = *v->asString();
      done = true;
    });
    if (!backend.pumpUntil([&] { return done; })) return std::nullopt;
    return out;
  }

  // Waits until the page has counted `want` clicks.
  bool clicksReach(const std::string& want) {
    return backend.pumpUntil([&] { return counter("clicks") == want; }, 5s);
  }

  // A picture of the window once `ready` holds in it; the page's pixels come a few frames after its load.
  std::string screenshot(const std::string& name, const std::function<bool(const std::string&)>& ready) {
    const std::string png = (std::filesystem::current_path() / name).string();
    bool pending = false, ok = false;
    auto last = std::chrono::steady_clock::now() - 1s;
    const bool done = backend.pumpUntil([&] {
      if (pending || std::chrono::steady_clock::now() - last < 100ms) return ok;
      pending = true;
      gtk::writeScreenshotAfterNextFrame(content(), png, [&](Status s) {
        pending = false;
        last = std::chrono::steady_clock::now();
        ok = s.ok() && ready(png);
      });
      return ok;
    });
    backend.pumpUntil([&] { return !pending; }, 3s);
    EXPECT_TRUE(done) << "the picture never showed what was expected: " << png;
    return png;
  }

  // The toast's bubble once it is drawn with a size; null when it never is.
  GtkWidget* shownToast() {
    GtkWidget* bubble = nullptr;
    backend.pumpUntil([&] {
      for (GtkWidget* w : descendants(content()))
        if (gtk_widget_has_css_class(w, "merova-toast") && gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0)
          bubble = w;
      return bubble != nullptr;
    });
    return bubble;
  }

  graphene_rect_t bounds(GtkWidget* widget) {
    graphene_rect_t r = GRAPHENE_RECT_INIT(-1, -1, -1, -1);
    EXPECT_TRUE(gtk_widget_compute_bounds(widget, content(), &r));
    return r;
  }

  TemporaryFolder folder;
  GtkContractBackend backend;
  Loads loads;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<web::WebView> page;
};

bool hasWidgetWithClass(GtkWidget* top, const char* cssClass) {
  for (GtkWidget* w : descendants(top))
    if (gtk_widget_has_css_class(w, cssClass)) return true;
  return false;
}

TEST_F(GtkPresentationTest, NothingOfAnAlertOrAToastIsBuiltBeforeTheFirstIsShown) {
  ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(content()); }));
  EXPECT_FALSE(hasWidgetWithClass(content(), "merova-alert"));
  EXPECT_FALSE(hasWidgetWithClass(content(), "merova-toast"));
  auto alert = std::make_shared<ui::AlertController>(std::nullopt, "메시지");
  alert->addAction(ui::AlertAction("확인", ui::AlertActionStyle::Default));
  EXPECT_FALSE(hasWidgetWithClass(content(), "merova-alert")) << "an alert made but not shown draws nothing";
  root->presentViewController(alert, false);
  ui::showToast(*window, "토스트");
  ASSERT_TRUE(backend.pumpUntil([&] { return !window->isTransitioning(); }));
  EXPECT_TRUE(hasWidgetWithClass(content(), "merova-alert"));
  EXPECT_TRUE(hasWidgetWithClass(content(), "merova-toast"));
}

TEST_F(GtkPresentationTest, AnAlertIsACentredCardOverTheDimmedPageThatTakesEveryClickAndKey) {
  ASSERT_NO_FATAL_FAILURE(loadCountingPage());
  // The page gets clicks before the alert: the clicks below reach the window.
  ASSERT_TRUE(clickAt(gtk::widgetOf(*page), 40, 40));
  ASSERT_TRUE(clicksReach("1"));

  bool answered = false;
  auto alert = std::make_shared<ui::AlertController>("알림", "장바구니에 상품을 담았습니다.\n계속 쇼핑하시겠습니까?");
  alert->addAction(ui::AlertAction("취소", ui::AlertActionStyle::Cancel));
  alert->addAction(ui::AlertAction("확인", ui::AlertActionStyle::Default, [&](const ui::AlertAction&) { answered = true; }));
  root->presentViewController(alert, true);
  ASSERT_TRUE(backend.pumpUntil([&] { return !window->isTransitioning(); }));
  GtkWidget* card = alertCard(*window);
  ASSERT_TRUE(card);

  // A phone's alert: 270 points wide, in the middle of the screen.
  const graphene_rect_t at = bounds(card);
  EXPECT_FLOAT_EQ(at.size.width, 270);
  EXPECT_NEAR(at.origin.x + at.size.width / 2, 375.0 / 2, 1);
  EXPECT_NEAR(at.origin.y + at.size.height / 2, 667.0 / 2, 1);
  EXPECT_GT(at.size.height, 100);
  EXPECT_LT(at.size.height, 200) << "as tall as its texts and buttons, no more";
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(card)), GTK_ACCESSIBLE_ROLE_ALERT_DIALOG);
  GtkWidget* focus = gtk_window_get_focus(toplevel());
  ASSERT_TRUE(focus);
  EXPECT_TRUE(gtk_widget_is_ancestor(focus, card)) << "the keyboard is on the card";
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(focus)), "확인") << "on its default button";

  // The page under it is dimmed, the card light, the cancel button bold.
  const Pixel blue{0x34, 0x78, 0xf6}, dimmed{blue.r * 6 / 10, blue.g * 6 / 10, blue.b * 6 / 10};
  const int cardX = static_cast<int>(at.origin.x), cardY = static_cast<int>(at.origin.y);
  const std::string png = screenshot("alert-over-page.png", [&](const std::string& p) {
    return near(pixelAt(p, 20, 20), dimmed) && near(pixelAt(p, cardX + 135, cardY + 6), Pixel{242, 242, 242});
  });
  EXPECT_TRUE(near(pixelAt(png, 20, 20), dimmed)) << describe(pixelAt(png, 20, 20));
  EXPECT_TRUE(near(pixelAt(png, 20, 640), dimmed)) << describe(pixelAt(png, 20, 640));
  EXPECT_TRUE(near(pixelAt(png, cardX + 135, cardY + 6), Pixel{242, 242, 242}));
  // Rounded: the card's very corner shows the backdrop.
  EXPECT_TRUE(near(pixelAt(png, cardX + 1, cardY + 1), dimmed)) << describe(pixelAt(png, cardX + 1, cardY + 1));

  // A key and a click meant for the page, then a real click on the default button.
  ASSERT_TRUE(sendKey(GDK_KEY_a));
  ASSERT_TRUE(clickAt(gtk::widgetOf(*page), 40, 40));
  GtkWidget* ok = nullptr;
  for (GtkWidget* w : descendants(card))
    if (GTK_IS_BUTTON(w) && std::string(gtk_button_get_label(GTK_BUTTON(w))) == "확인") ok = w;
  ASSERT_TRUE(ok);
  ASSERT_TRUE(clickAt(ok, gtk_widget_get_width(ok) / 2.0, gtk_widget_get_height(ok) / 2.0));
  // X delivers in order: once the button's click is handled, the page's would have been too.
  ASSERT_TRUE(backend.pumpUntil([&] { return answered; }));
  EXPECT_EQ(counter("clicks"), "1") << "the page got a click through the alert";
  EXPECT_EQ(counter("keys"), "0") << "the page got a key through the alert";

  // Gone: the page takes clicks again.
  ASSERT_TRUE(window->presentedStack().empty());
  ASSERT_TRUE(clickAt(gtk::widgetOf(*page), 40, 40));
  EXPECT_TRUE(clicksReach("2"));
}

// The keyboard moves onto the card after the card's first frame; the page lets go of it at once, and
// a key that comes before that frame goes to the card, not to the page and not nowhere.
TEST_F(GtkPresentationTest, AKeyBeforeTheAlertsFirstFrameGoesToTheCard) {
  ASSERT_NO_FATAL_FAILURE(loadCountingPage());
  ASSERT_TRUE(clickAt(gtk::widgetOf(*page), 40, 40));
  ASSERT_TRUE(clicksReach("1"));
  ASSERT_TRUE(gtk_window_get_focus(toplevel())) << "the page has the keyboard";
  for (const auto& [key, wanted] : {std::pair{GDK_KEY_Return, "확인"}, std::pair{GDK_KEY_Escape, "취소"}}) {
    SCOPED_TRACE(wanted);
    std::string answered;
    auto alert = std::make_shared<ui::AlertController>("알림", "키보드");
    for (auto [title, style] :
         {std::pair{"취소", ui::AlertActionStyle::Cancel}, {"확인", ui::AlertActionStyle::Default}})
      alert->addAction(ui::AlertAction(title, style, [&](const ui::AlertAction& a) { answered = a.title(); }));
    root->presentViewController(alert, false);
    EXPECT_FALSE(gtk_window_get_focus(toplevel())) << "the page kept the keyboard under the alert";
    // X events are handled before the next frame is painted.
    ASSERT_TRUE(sendKey(key));
    ASSERT_TRUE(backend.pumpUntil([&] { return !answered.empty(); }));
    EXPECT_EQ(answered, wanted);
    ASSERT_TRUE(backend.pumpUntil([&] { return window->presentedStack().empty() && !window->isTransitioning(); }));
  }
  EXPECT_EQ(counter("keys"), "0") << "the page got a key through the alert";
}

TEST_F(GtkPresentationTest, AToastIsADarkBubbleThatLetsEveryClickThroughToThePage) {
  ASSERT_NO_FATAL_FAILURE(loadCountingPage());
  const std::string text = "2024년 05월 07일 앱 푸시 수신 동의 처리되었습니다.";
  ui::showToast(*window, text, 5000ms, ui::ToastPosition::Bottom);
  GtkWidget* bubble = shownToast();
  ASSERT_TRUE(bubble);
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(bubble)), GTK_ACCESSIBLE_ROLE_ALERT);
  const graphene_rect_t at = bounds(bubble);
  EXPECT_NEAR(at.origin.x + at.size.width / 2, 375.0 / 2, 1);
  EXPECT_LT(at.size.width, 375);
  EXPECT_GT(at.origin.y, 667.0 / 2) << "at the bottom";
  EXPECT_LT(at.origin.y + at.size.height, 667);

  const int x = static_cast<int>(at.origin.x) + 4, y = static_cast<int>(at.origin.y + at.size.height / 2);
  const Pixel dark{0x34 * 2 / 10, 0x78 * 2 / 10, 0xf6 * 2 / 10};
  const std::string png = screenshot("toast-over-page.png", [&](const std::string& p) {
    return near(pixelAt(p, x, y), dark) && near(pixelAt(p, 20, 20), Pixel{0x34, 0x78, 0xf6});
  });
  EXPECT_TRUE(near(pixelAt(png, x, y), dark)) << describe(pixelAt(png, x, y));
  EXPECT_TRUE(near(pixelAt(png, 20, 20), Pixel{0x34, 0x78, 0xf6})) << "a toast dims nothing";

  // A click right on the bubble reaches the page under it.
  ASSERT_TRUE(clickAt(bubble, gtk_widget_get_width(bubble) / 2.0, gtk_widget_get_height(bubble) / 2.0));
  EXPECT_TRUE(clicksReach("1"));
  EXPECT_EQ(backend.toastOnScreen(*window), text);
}

// Where each line of the label's text begins, in bytes, as it is laid out now.
std::vector<int> lineStarts(GtkWidget* label) {
  std::vector<int> starts;
  for (GSList* l = pango_layout_get_lines_readonly(gtk_label_get_layout(GTK_LABEL(label))); l; l = l->next)
    starts.push_back(static_cast<PangoLayoutLine*>(l->data)->start_index);
  return starts;
}

// Korean wraps at spaces, the words whole: the phone's way, not Pango's break between any two syllables.
TEST_F(GtkPresentationTest, KoreanWrapsBetweenWordsInAlertsAndToastsAndOnlyAWordWiderThanALineBreaks) {
  ASSERT_NO_FATAL_FAILURE(loadCountingPage());
  const std::string title = "더 나은 서비스를 위하여 앱의 업데이트가 꼭 필요합니다";
  const std::string message =
      "고객님의 소중한 개인정보를 안전하게 보호하기 위하여 서비스 이용약관이 변경되었습니다. 변경된 내용을 "
      "확인하신 후 계속 이용해 주시기 바랍니다.";
  const std::string toast = "2024년 05월 07일 기준으로 알림 서비스 수신동의가 정상적으로 처리되었습니다.";
  auto alert = std::make_shared<ui::AlertController>(title, message);
  alert->addAction(ui::AlertAction("확인", ui::AlertActionStyle::Default));
  root->presentViewController(alert, true);
  ui::showToast(*window, toast, 5000ms, ui::ToastPosition::Bottom);
  ASSERT_TRUE(backend.pumpUntil([&] { return !window->isTransitioning(); }));
  GtkWidget* bubble = shownToast();
  ASSERT_TRUE(bubble);
  std::vector<std::pair<GtkWidget*, std::string>> labels{{bubble, toast}};
  for (GtkWidget* w : descendants(alertCard(*window)))
    if (gtk_widget_has_css_class(w, "merova-alert-title")) labels.emplace_back(w, title);
    else if (gtk_widget_has_css_class(w, "merova-alert-message")) labels.emplace_back(w, message);
  ASSERT_EQ(labels.size(), 3u);
  for (const auto& [label, text] : labels) {
    const auto starts = lineStarts(label);
    EXPECT_GT(starts.size(), 1u) << text << ": long enough to wrap";
    for (size_t i = 1; i < starts.size(); ++i)
      EXPECT_EQ(text[static_cast<size_t>(starts[i]) - 1], ' ') << text << ": line " << i << " starts inside a word";
  }
  screenshot("korean-word-breaks.png", [&](const std::string& p) {
    return near(pixelAt(p, 20, 20), Pixel{0x34 * 6 / 10, 0x78 * 6 / 10, 0xf6 * 6 / 10});
  });
  alert->tapAction(0);
  ASSERT_TRUE(backend.pumpUntil([&] { return window->presentedStack().empty() && !window->isTransitioning(); }));

  // A word wider than the card still wraps, inside itself, and no line runs out of the card.
  const std::string word = "가나다라마바사아자차카타파하가나다라마바사아자차카타파하";
  auto wide = std::make_shared<ui::AlertController>(std::nullopt, word + " 끝");
  wide->addAction(ui::AlertAction("확인", ui::AlertActionStyle::Default));
  root->presentViewController(wide, false);
  ASSERT_TRUE(backend.pumpUntil([&] { return !window->isTransitioning(); }));
  GtkWidget* wrapped = nullptr;
  for (GtkWidget* w : descendants(alertCard(*window)))
    if (gtk_widget_has_css_class(w, "merova-alert-message")) wrapped = w;
  ASSERT_TRUE(wrapped);
  ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_width(wrapped) > 0; }));
  EXPECT_GE(lineStarts(wrapped).size(), 2u);
  int width = 0;
  pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(wrapped)), &width, nullptr);
  EXPECT_LE(width, 270 - 2 * 16);
}

// The card skips measuring a text whose height a bound already settles: the bound must hold for the
// text as drawn, and a text taller than the screen must still scroll inside the card.
TEST_F(GtkPresentationTest, AnAlertsTextStaysWithinItsBoundAndOnlyATextTallerThanTheScreenScrolls) {
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "주문 " + std::to_string(i) + "\n";
  struct Case {
    std::string title, message;
    bool scrolls;
  } cases[] = {
      {"벤치 0", "지연 측정", false},
      {"더 나은 서비스를 위하여 앱의 업데이트가 꼭 필요합니다",
       "고객님의 소중한 개인정보를 안전하게 보호하기 위하여 서비스 이용약관이 변경되었습니다. 변경된 내용을 "
       "확인하신 후 계속 이용해 주시기 바랍니다.",
       false},
      {"WMWMWMW WMWMW WMW", "MMMMMMMMM WWWWWWWWW @@@@@@@@@ MMMMMMMMM WWWWWWWWW\n\nOrder #1234 결제 완료", false},
      {"알림", lines, true},
  };
  const double lineWidth = ui::AlertController::kCardWidth - 2 * 16;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto alert = std::make_shared<ui::AlertController>(c.title, c.message);
    alert->addAction(ui::AlertAction("취소", ui::AlertActionStyle::Cancel));
    alert->addAction(ui::AlertAction("확인", ui::AlertActionStyle::Default));
    root->presentViewController(alert, false);
    ASSERT_TRUE(backend.pumpUntil([&] { return !window->isTransitioning(); }));
    GtkWidget* card = alertCard(*window);
    ASSERT_TRUE(card);
    std::vector<std::tuple<GtkWidget*, std::string, gtk::WrapFont>> labels;
    bool scrolls = false;
    for (GtkWidget* w : descendants(card)) {
      if (gtk_widget_has_css_class(w, "merova-alert-title")) labels.emplace_back(w, c.title, gtk::WrapFont{17, true});
      if (gtk_widget_has_css_class(w, "merova-alert-message"))
        labels.emplace_back(w, c.message, gtk::WrapFont{13, false});
      scrolls = scrolls || GTK_IS_SCROLLED_WINDOW(w);
    }
    ASSERT_EQ(labels.size(), 2u);
    ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_height(std::get<0>(labels[1])) > 0; }));
    for (const auto& [label, text, font] : labels) {
      const auto most = gtk::mostHeightOf(text, font, lineWidth);
      ASSERT_TRUE(most) << text;
      EXPECT_LE(gtk_widget_get_height(label), *most) << text;
      EXPECT_GE(gtk_widget_get_height(label), font.pixels) << text;
    }
    EXPECT_EQ(scrolls, c.scrolls);
    const graphene_rect_t placed = bounds(card);
    EXPECT_GE(placed.origin.y, 0);
    EXPECT_LE(placed.origin.y + placed.size.height, device().screenBounds().size.height)
        << "the buttons stay on screen";
    alert->tapAction(0);
    ASSERT_TRUE(backend.pumpUntil([&] { return window->presentedStack().empty() && !window->isTransitioning(); }));
  }
  // Outside the scripts the bound knows, and with a word that may wrap inside itself, there is none.
  EXPECT_FALSE(gtk::mostHeightOf("😀 이모지", {13, false}, lineWidth));
  EXPECT_FALSE(gtk::mostHeightOf("가나다라마바사아자차카타파하가나다라마바사아자차카타파하", {13, false}, lineWidth));
}

}  // namespace
}  // namespace contract
