// The push settings screen, the permission popup and the bordered button,
// on the headless backend with the app's own interface files.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/posix/TemporaryFolder.h"
#include "push/PopupManager.h"
#include "push/PushViewController.h"
#include "push/RoundedBoarderButton.h"
#include "support/AppHarness.h"
#include "support/ReadOut.h"

namespace {

using platform::Color;
using platform::Rect;
using platform::http::Response;
namespace ui = platform::ui;

const std::string kFlags = "https://127.0.0.1:8443/pushapi/v1/flags";
const std::string kOk = R"({"success":true,"code":"0000","message":"ok"})";

// Every button under `view`, depth first in subview order.
void collectButtons(const std::shared_ptr<ui::View>& view, std::vector<std::shared_ptr<ui::Button>>& out) {
  // The cast also matches derived classes such as RoundedBoarderButton, and the search goes on
  // into a button's own subviews.
  if (auto b = std::dynamic_pointer_cast<ui::Button>(view)) out.push_back(b);
  for (const auto& sub : view->subviews()) collectButtons(sub, out);
}

std::vector<std::shared_ptr<ui::Button>> buttonsIn(const std::shared_ptr<ui::View>& view) {
  std::vector<std::shared_ptr<ui::Button>> out;
  collectButtons(view, out);
  return out;
}

// The marketing flags the app sent to the service after the first `skip` requests, oldest first.
std::vector<bool> sentMarketing(AppHarness& h, size_t skip) {
  // `skip` counts requests to every operation, not just flag updates, so it has to be a size taken
  // from the same requests() list, as `seen` is. get<bool>() throws when "marketing" is missing or
  // not a boolean, which fails the test.
  std::vector<bool> out;
  const auto& all = h.app.httpRoutes().requests();
  for (size_t i = skip; i < all.size(); ++i)
    if (all[i].url.absoluteString() == kFlags)
      out.push_back(nlohmann::json::parse(all[i].body)["marketing"].get<bool>());
  return out;
}

struct SettingsScreen : ::testing::Test {
  void SetUp() override {
    h.install();
    // Updates are accepted until a test routes the operation again.
    h.app.httpRoutes().route("POST", kFlags, Response{200, {}, kOk});
    h.launch();
    h.runUntilIdle();
  }
  // The client's flags as a successful update leaves them; requests sent for it are forgotten.
  void clientHas(bool notification, bool marketing) {
    // The client takes flags over only when the service has accepted them, hence the run before
    // the checks. A failing ASSERT in here leaves this function only; the calling test goes on.
    h.delegate().pushClient().setFlags(notification, true, marketing, {});
    h.runUntilIdle();
    ASSERT_EQ(h.delegate().pushClient().marketingFlag(), marketing);
    ASSERT_EQ(h.delegate().pushClient().notificationFlag(), notification);
    // Taken last, so that it covers the requests of the start and of this setup.
    seen = h.app.httpRoutes().requests().size();
  }
  // Lets a presentation or dismissal run its animation to the end.
  void settle() {
    // Animations follow the app's simulated time, which moves only when advanced; the second call
    // finishes the work that this sets off.
    h.app.advance(platform::Duration(1000));
    h.runUntilIdle();
  }
  std::shared_ptr<PushViewController> open() {
    // This address is a command to the app and not a page to load. The result is null when no
    // controller, or one of another class, is presented, so callers check it first.
    h.engine().navigate("merovaostan://showPushSettingView");
    settle();
    auto root = h.delegate().window->rootViewController();
    return std::dynamic_pointer_cast<PushViewController>(root->presentedViewController());
  }
  AppHarness h;
  size_t seen = 0;  // requests before the test's own
};

TEST_F(SettingsScreen, TheCommandPresentsItOverTheStorePageAnimated) {
  auto screen = open();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->modalPresentationStyle(), ui::ModalPresentationStyle::OverCurrentContext);
  EXPECT_EQ(h.app.screen()->presented(), std::vector<std::string>{"PushViewController"});
  auto present = h.app.traceEvents("present");
  std::erase_if(present, [](const nlohmann::json& e) { return e["phase"] != "shown"; });
  ASSERT_FALSE(present.empty());
  EXPECT_EQ(present.back()["controller"], "PushViewController");
  EXPECT_EQ(present.back()["style"], "overCurrentContext");
  EXPECT_EQ(present.back()["animated"], true);
  // The store page stays loaded behind it.
  EXPECT_TRUE(h.main().webview->superview());
  EXPECT_EQ(h.engine().requests().size(), 1u);
}

TEST_F(SettingsScreen, TheSwitchShowsTheMarketingFlagOnlyAndEachTapSendsTheConsentItShows) {
  // The mixed pairs tell the two flags apart: {true, false} must show the switch off and {false,
  // true} must show it on. With equal flags alone, a switch tied to the wrong one would pass.
  struct Case {
    bool notification, marketing;
  } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "notification " << c.notification << ", marketing " << c.marketing);
    clientHas(c.notification, c.marketing);
    auto screen = open();
    ASSERT_TRUE(screen);
    // The screen's reference to its button is weak, so it is locked and checked before use.
    auto button = screen->pushSwichBtn.lock();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->isSelected(), c.marketing);
    // The image of the state it shows: the file gives one per state.
    EXPECT_EQ(button->image().has_value(), true);
    // Compares addresses: the image shown has to be the very object held for that state, not just
    // some image.
    EXPECT_EQ(&*button->image(),
              &*button->imageForState(c.marketing ? ui::ControlState::Selected : ui::ControlState::Normal));

    button->sendTouchUpInside();
    EXPECT_EQ(button->isSelected(), !c.marketing);  // at once, before the service answers
    // The first answer is not in yet and the client still holds the old flag, so this tap has to
    // go by what the button shows. Starting from marketing off, the two taps send true and then
    // false.
    button->sendTouchUpInside();
    EXPECT_EQ(button->isSelected(), c.marketing);
    h.runUntilIdle();
    EXPECT_EQ(sentMarketing(h, seen), (std::vector<bool>{!c.marketing, c.marketing}));
    // Both updates were accepted in order, so the client ends where the case began.
    EXPECT_EQ(h.delegate().pushClient().marketingFlag(), c.marketing);
    // The screen has to be gone before the next case presents its own.
    screen->dismissViewController(false);
    settle();
  }
}

TEST_F(SettingsScreen, ASuccessfulSwitchShowsTheDatedToastAndAFailedOneKeepsTheNewState) {
  // With marketing off at the start, the first tap is the consent and the second the refusal.
  clientHas(true, false);
  auto screen = open();
  ASSERT_TRUE(screen);
  auto button = screen->pushSwichBtn.lock();
  button->sendTouchUpInside();
  h.runUntilIdle();
  auto toasts = h.app.screen()->toasts();
  ASSERT_EQ(toasts.size(), 1u);
  // Only the ending is compared, because this test leaves the clock alone and the date in front
  // depends on it.
  EXPECT_TRUE(toasts[0].text.ends_with(" 기준으로 알림 서비스 수신동의가 정상적으로 처리되었습니다."))
      << toasts[0].text;

  h.app.httpRoutes().route("POST", kFlags, Response{200, {}, R"({"success":false,"code":"E42","message":"refused"})"});
  // A consent toast still on screen would fail the check below that the refused update shows none.
  h.app.advance(platform::Duration(5000));  // the first toast goes
  button->sendTouchUpInside();
  h.runUntilIdle();
  // The switch is not turned back after a failure, so it shows off while the client's flag is on.
  // A screen opened afterwards would show on again, since the switch starts from the client's
  // flag.
  EXPECT_FALSE(button->isSelected());
  EXPECT_TRUE(h.delegate().pushClient().marketingFlag());  // the service kept it on
  EXPECT_TRUE(h.app.screen()->toasts().empty());
  EXPECT_TRUE(h.logged("offSettingPush failed: E42 refused"));
}

TEST_F(SettingsScreen, BackDismissesItAndTheScreenIsMadeAnewForEachCommand) {
  auto first = open();
  ASSERT_TRUE(first);
  // Watches the controller without keeping it alive, to show later that the dismissal released it.
  std::weak_ptr<PushViewController> gone = first;
  auto buttons = buttonsIn(first->view());
  // Takes the switch out by pointer comparison, which leaves the one button that closes the
  // screen.
  std::erase(buttons, first->pushSwichBtn.lock());
  ASSERT_EQ(buttons.size(), 1u);  // the back button
  buttons[0]->sendTouchUpInside();
  // The test's own strong references have to go first; `first` alone would keep the controller
  // alive and the expiry check could not hold.
  buttons.clear();
  first.reset();
  settle();
  EXPECT_TRUE(h.app.screen()->presented().empty());
  EXPECT_EQ(h.app.traceEvents("dismiss").back()["animated"], true);
  EXPECT_TRUE(gone.expired());

  auto second = open();
  ASSERT_TRUE(second);
  EXPECT_EQ(h.app.screen()->presented(), std::vector<std::string>{"PushViewController"});
}

TEST_F(SettingsScreen, IsReadAsHeadersABackButtonAndASwitchWithItsStateAndEscapeLeavesIt) {
  using T = ui::AccessibilityTrait;
  clientHas(true, false);
  auto screen = open();
  ASSERT_TRUE(screen);
  const std::string detail = "할인 쿠폰과 기획전 소식을 먼저 알려 드려요.";
  auto expected = [&](bool on) {
    return std::vector<ReadElement>{
        {"뒤로", T::Button},
        {"알림 설정", T::StaticText | T::Header},
        {"푸시 알림", T::StaticText | T::Header},
        // The switch is read with the two labels beside it, which are not read again apart.
        {"혜택·이벤트 알림 받기", T::Switch, on, detail},
        {"주문·결제, 출국 정보와 인도장 안내처럼 꼭 필요한 소식은 설정과 관계없이 보내 드립니다. 변경한 날짜는 화면 "
         "아래에 안내해 드려요.",
         T::StaticText},
    };
  };
  EXPECT_EQ(readOut(*h.app.screen()), expected(false));
  screen->pushSwichBtn.lock()->sendTouchUpInside();
  EXPECT_EQ(readOut(*h.app.screen()), expected(true));

  EXPECT_TRUE(h.app.screen()->escape());
  settle();
  EXPECT_TRUE(h.app.screen()->presented().empty());
  EXPECT_EQ(h.app.traceEvents("dismiss").back()["animated"], true);
  // The store page itself is not left so: the web view has its own back.
  EXPECT_FALSE(h.app.screen()->escape());
}

// The main screen after the splash: the popup of the app's own file.
struct PermissionPopup : ::testing::Test {
  // Looks at direct subviews only, since the popup is added straight to the main view. Static, so
  // that tests of another fixture can call it too.
  static std::shared_ptr<PopupView> shownIn(const std::shared_ptr<ui::View>& view) {
    for (const auto& sub : view->subviews())
      if (auto p = std::dynamic_pointer_cast<PopupView>(sub)) return p;
    return nullptr;
  }
};

TEST_F(PermissionPopup, ComesWhenTheSplashClosesOnTheFirstLaunchOnlyCoversTheScreenAndClosesOnConfirm) {
  // The first launch's folders are the installation: it stays until the end.
  AppHarness h;
  {
    h.launch();
    h.runUntilIdle();
    EXPECT_FALSE(shownIn(h.main().view()));
    EXPECT_FALSE(h.defaults().boolean("hasShownPopup"));
    h.app.advance(platform::Duration(3000));
    h.runUntilIdle();
    auto popup = shownIn(h.main().view());
    ASSERT_TRUE(popup);
    EXPECT_EQ(h.main().view()->subviews().back(), popup);  // above the fading splash
    EXPECT_EQ(popup->frame(), h.main().view()->bounds());
    EXPECT_TRUE(h.defaults().boolean("hasShownPopup"));
    EXPECT_TRUE(h.logged("## loadPopupView: permissionNotiPopup"));

    // A screen reader finds a dialog with its texts and its button, and nothing of the splash beneath.
    using T = ui::AccessibilityTrait;
    const std::string message = "출국 전 주문 확인, 인도장 위치와 회원 전용 할인 소식을 알림으로 바로 받아 보실 수 있어요.";
    EXPECT_EQ(readOut(*h.app.screen()), (std::vector<ReadElement>{
                                            {"알림을 켜 두세요", T::Modal, std::nullopt, message},
                                            {"알림을 켜 두세요", T::StaticText | T::Header},
                                            {message, T::StaticText},
                                            {"알림은 언제든 설정에서 바꿀 수 있어요.", T::StaticText},
                                            {"확인", T::Button},
                                        }));

    auto buttons = buttonsIn(popup);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->title().text, "확인");
    buttons[0]->sendTouchUpInside();
    EXPECT_FALSE(popup->superview());
    EXPECT_TRUE(h.defaults().boolean("hasShownPopup"));
  }
  AppHarness again(sameInstallation(h));
  again.launch();
  again.app.advance(platform::Duration(5000));
  again.runUntilIdle();
  EXPECT_FALSE(shownIn(again.main().view()));
  EXPECT_FALSE(again.logged("## loadPopupView: permissionNotiPopup"));
}

TEST_F(PermissionPopup, TheSplashRemovedEarlyStillLeavesThePopupToTheTimer) {
  AppHarness h;
  h.launch();
  h.runUntilIdle();
  // Here the command serves to take the splash away before its timer ends. The popup must not come
  // along with that, and must still appear once the time is up.
  h.engine().navigate("merovaostan://setUID");
  h.runUntilIdle();
  EXPECT_FALSE(h.main().splitImageView);
  EXPECT_FALSE(shownIn(h.main().view()));
  h.app.advance(platform::Duration(3000));
  h.runUntilIdle();
  EXPECT_TRUE(shownIn(h.main().view()));
}

TEST_F(PermissionPopup, WaitsUntilTheNotificationPermissionPromptHasBeenAnswered) {
  AppHarness h;
  h.app.push().answerDelay = platform::Duration(10000);
  h.launch();
  h.app.advance(platform::Duration(9000));
  EXPECT_FALSE(shownIn(h.main().view())) << "the splash has gone, but the prompt is still up";
  EXPECT_FALSE(h.defaults().boolean("hasShownPopup"));
  EXPECT_FALSE(h.logged("## loadPopupView: permissionNotiPopup"));
  h.app.advance(platform::Duration(1000));
  h.runUntilIdle();
  EXPECT_TRUE(shownIn(h.main().view()));
  EXPECT_TRUE(h.defaults().boolean("hasShownPopup"));
}

// A bundle holding one "Popup" file of the test's own.
struct PopupFiles : ::testing::Test {
  // nullopt leaves the bundle without the file. The old file is removed first because the cases of
  // one test share the folder, and one case's popup would otherwise be found by the next.
  void withPopupFile(const std::optional<std::string>& xml) {
    ASSERT_TRUE(platform::files::ensurePrivateDirectory(folder.path() + "/interfaces").ok());
    const std::string path = folder.path() + "/interfaces/Popup.xml";
    std::remove(path.c_str());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a harness reads it.
    if (xml) std::ofstream(path) << *xml;
  }
  platform::PlatformOptions options() {
    platform::PlatformOptions o;
    // Only the resources are redirected; the other options keep their defaults.
    o.resourcesDir = folder.path();
    return o;
  }
  // A fixture member outlives the test body, so the folder is still there while the harnesses
  // declared in the tests shut down.
  platform::TemporaryFolder folder;
};

std::string popupFile(const std::string& objects) { return "<interface>" + objects + "</interface>"; }

TEST_F(PopupFiles, TheLookUpTakesTheFirstViewOfThatNameInFileOrderAndOnlyIfItIsAPopupView) {
  // The name alone ends the search: a plain view that bears it first gives no popup, even with a
  // matching PopupView after it. Letter case and a trailing blank count as differences, and an
  // unreadable or absent file gives null instead of an error.
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::optional<std::string> marker;  // the label text of the popup found, nullopt: none found
  } cases[] = {
      {"one",
       popupFile(R"(<view class="PopupView" restorationIdentifier="permissionNotiPopup"><label text="a"/></view>)"),
       "a"},
      {"two of that name: the first",
       popupFile(
           R"(<view class="PopupView" restorationIdentifier="permissionNotiPopup"><label text="first"/></view>)"
           R"(<view class="PopupView" restorationIdentifier="permissionNotiPopup"><label text="second"/></view>)"),
       "first"},
      {"others before it",
       popupFile(R"(<view class="PopupView" restorationIdentifier="other"><label text="other"/></view>)"
                 R"(<view class="PopupView" restorationIdentifier="permissionNotiPopup"><label text="mine"/></view>)"),
       "mine"},
      {"the first of that name is a plain view",
       popupFile(R"(<view restorationIdentifier="permissionNotiPopup"><label text="plain"/></view>)"
                 R"(<view class="PopupView" restorationIdentifier="permissionNotiPopup"><label text="later"/></view>)"),
       std::nullopt},
      {"the name compared exactly",
       popupFile(R"(<view class="PopupView" restorationIdentifier="PermissionNotiPopup"/>)"
                 R"(<view class="PopupView" restorationIdentifier="permissionNotiPopup "/>)"),
       std::nullopt},
      {"a popup nested inside another view is no top-level object",
       popupFile(R"(<view><view class="PopupView" restorationIdentifier="permissionNotiPopup"/></view>)"),
       std::nullopt},
      {"no file", std::nullopt, std::nullopt},
      {"not XML", std::string("<interface><view"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    withPopupFile(c.file);
    // Installed but not launched: the look-up needs the bundle, not a running main screen.
    AppHarness h(options());
    h.install();
    auto popup = PopupManager::permissionNotiPopup();
    // Expected in every case, so the line records the attempt and says nothing about whether a
    // popup was found.
    EXPECT_TRUE(h.logged("## loadPopupView: permissionNotiPopup"));
    // Null is the right result exactly where the case names no marker; those cases stop at the
    // next line.
    ASSERT_EQ(popup != nullptr, c.marker.has_value());
    if (!popup) continue;
    // at() throws if the popup has no subviews, which ends the test cleanly instead of reading
    // past the end.
    auto label = std::dynamic_pointer_cast<ui::Label>(popup->subviews().at(0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), *c.marker);
  }
}

TEST_F(PopupFiles, AParentOfAnySizeIsCoveredExactlyAsItsTopmostSubview) {
  // The frame in the file equals none of the parents' sizes, so a popup that kept it would fail
  // each round.
  withPopupFile(
      popupFile(R"(<view class="PopupView" restorationIdentifier="permissionNotiPopup" frame="10 20 320 480"/>)"));
  AppHarness h(options());
  h.install();
  // A frame is given in the parent's coordinates, so the parent's own origin must not carry over:
  // a parent at (40, 60) of 100 by 50 is covered by (0, 0, 100, 50). An empty parent gets an empty
  // popup.
  for (Rect parentFrame : {Rect(0, 0, 375, 667), Rect(40, 60, 100, 50), Rect(0, 0, 0, 0), Rect(5, 5, 1024, 1366)}) {
    auto parent = std::make_shared<ui::View>(parentFrame);
    // Something has to lie in the parent already, or being the topmost subview would prove
    // nothing.
    parent->addSubview(std::make_shared<ui::View>(Rect(0, 0, 10, 10)));
    auto popup = PopupManager::permissionNotiPopup();
    ASSERT_TRUE(popup);
    popup->showPopup(parent);
    EXPECT_EQ(parent->subviews().back(), popup);
    EXPECT_EQ(popup->frame(), Rect(0, 0, parentFrame.size.width, parentFrame.size.height));
  }
}

TEST_F(PopupFiles, WithoutItsPopupTheMainScreenShowsNothingAndAsksAgainNextTime) {
  withPopupFile(popupFile(R"(<view class="PopupView" restorationIdentifier="somethingElse"/>)"));
  AppHarness h(options());
  h.launch();
  h.app.advance(platform::Duration(3000));
  h.runUntilIdle();
  EXPECT_FALSE(PermissionPopup::shownIn(h.main().view()));
  EXPECT_FALSE(h.defaults().boolean("hasShownPopup"));
  EXPECT_TRUE(h.logged(">>>>>> loadPermissionView - no permission popup to show"));
}

TEST(RoundedBoarderButton, InitialValuesStayOffTheLayerAndEachAssignmentReachesIt) {
  // The button keeps its own values apart from those of its layer. It begins with white and 2.0,
  // yet the layer stays at no border until a setter is called.
  RoundedBoarderButton button;
  EXPECT_EQ(button.borderColor(), Color::white());
  EXPECT_EQ(button.borderWidth(), 2.0);
  EXPECT_EQ(button.cornerRadius(), 0.0);
  EXPECT_EQ(button.layer().borderWidth(), 0.0);
  EXPECT_EQ(button.layer().borderColor(), Color{});

  const Color red{1, 0, 0, 1};
  button.setBorderColor(red);
  EXPECT_EQ(button.layer().borderColor(), red);
  EXPECT_EQ(button.layer().borderWidth(), 0.0);  // a colour alone draws no border
  button.setBorderWidth(3);
  EXPECT_EQ(button.layer().borderWidth(), 3.0);
  // Setting the width leaves the colour assigned before it in place; each setter passes on its own
  // value only.
  EXPECT_EQ(button.layer().borderColor(), red);
  button.setCornerRadius(12);
  EXPECT_EQ(button.layer().cornerRadius(), 12.0);
  // A width of zero takes the border away but keeps the colour, so a later width brings the same
  // border back.
  button.setBorderWidth(0);
  EXPECT_EQ(button.layer().borderWidth(), 0.0);
  EXPECT_EQ(button.borderColor(), red);
}

TEST_F(PopupFiles, AButtonFromAFileHasABorderOnlyWhereTheFileAssignsOne) {
  // Width, radius and colour are what the layer should hold, not the button's own values. In the
  // fourth case a width of 1.5 arrives while the layer's colour stays Color{}, because the
  // button's initial white is not passed along with it.
  struct Case {
    const char* properties;
    double width, radius;
    Color color;
  } cases[] = {
      {"", 0, 0, Color{}},
      {R"(<property name="borderColor" color="#ff0000"/>)", 0, 0, Color{1, 0, 0, 1}},
      {R"(<property name="borderWidth" number="0"/><property name="borderColor" color="#ff0000"/>)", 0, 0,
       Color{1, 0, 0, 1}},
      {R"(<property name="borderWidth" number="1.5"/><property name="cornerRadius" number="24"/>)", 1.5, 24, Color{}},
      // A value of the wrong type is no assignment.
      {R"(<property name="borderWidth" color="#ff0000"/><property name="cornerRadius" string="8"/>)", 0, 0, Color{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    // The properties go inside the button element, so they are applied to the button and not to
    // the popup around it.
    withPopupFile(popupFile(std::string(R"(<view class="PopupView" restorationIdentifier="permissionNotiPopup">)") +
                            R"(<button class="RoundedBoarderButton" title="확인">)" + c.properties +
                            "</button></view>"));
    AppHarness h(options());
    h.install();
    auto popup = PopupManager::permissionNotiPopup();
    ASSERT_TRUE(popup);
    // Null if the loader ignored the class attribute and made a plain button, which would have
    // none of these properties.
    auto button = std::dynamic_pointer_cast<RoundedBoarderButton>(popup->subviews().at(0));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->layer().borderWidth(), c.width);
    EXPECT_EQ(button->layer().cornerRadius(), c.radius);
    EXPECT_EQ(button->layer().borderColor(), c.color);
  }
}

}  // namespace
