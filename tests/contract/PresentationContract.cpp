// Presentations, alerts and toasts, as the user meets them: present and
// dismiss with their completions, one presentation at a time with the rest
// waiting in order, an action's handler run once after its alert is gone,
// Enter and Escape, toasts that go by themselves.
#include <algorithm>

#include "ContractBackend.h"
#include "platform/Platform.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;
using ui::AlertActionStyle;
using ui::AlertController;
using ui::AlertKey;

using Log = std::vector<std::string>;

// A screen that writes its appearance calls into a shared log.
class Screen : public ui::ViewController {
 public:
  // The log is held by reference and must outlive the screen. All screens of one fixture write
  // into the same log, which is what makes the order between two screens visible.
  Screen(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void viewWillAppear(bool) override { log_.push_back(name_ + " willAppear"); }
  void viewDidAppear(bool) override { log_.push_back(name_ + " didAppear"); }
  void viewWillDisappear(bool) override { log_.push_back(name_ + " willDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back(name_ + " didDisappear"); }
  std::string debugName() const override { return name_; }

 private:
  std::string name_;
  Log& log_;
};

// A visible window with a root screen, made anew for each case so that no presentation or queue
// carries over from the one before.
struct Fixture {
  explicit Fixture(ContractBackend& b) : backend(b) {
    window = std::make_shared<ui::Window>(device().screenBounds());
    root = std::make_shared<Screen>("root", log);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Showing the window may log the root's own appearance; the expected logs begin after it.
    log.clear();
  }
  ~Fixture() {
    // Whatever a failed test left up goes without its animation.
    while (!window->presentedStack().empty() && !window->isTransitioning()) {
      // Dismissing from the root takes away the whole stack at once. A waiting presentation can
      // then come up, which is why this is a loop. If a transition does not end within 2 s the
      // loop stops, so a broken test cannot hang here.
      window->rootViewController()->dismissViewController(false);
      backend.pumpUntil([&] { return !window->isTransitioning(); }, 2s);
    }
  }
  std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, log); }
  // Names from the bottom of the stack to the top. Waiting presentations are not in it;
  // window->waitingPresentations() counts those.
  std::vector<std::string> stack() const {
    std::vector<std::string> out;
    for (const auto& c : window->presentedStack()) out.push_back(c->debugName());
    return out;
  }
  // Tells only that no transition is running, and is false if one still runs after 5 s. A test
  // that needs a completion waits for that completion itself.
  bool settled() { return backend.pumpUntil([&] { return !window->isTransitioning(); }, 5s); }

  ContractBackend& backend;
  // Declared before the window and the root so that it is destroyed after them; the screens refer
  // to it.
  Log log;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Screen> root;
};

// Every action gets a handler that writes its own title into taps. The handlers keep a reference,
// so taps must still exist whenever one runs.
std::shared_ptr<AlertController> alert(std::optional<std::string> title, std::string message,
                                       std::vector<std::pair<std::string, AlertActionStyle>> actions, Log& taps) {
  auto a = std::make_shared<AlertController>(std::move(title), std::move(message));
  for (auto& [t, style] : actions) a->addAction(ui::AlertAction(t, style, [&taps](const ui::AlertAction& x) {
    taps.push_back(x.title());
  }));
  return a;
}

// Each row gives the exact order of calls. In full screen both controllers hear "will" before
// either hears "did", and the completion comes last. The first two rows expect the same logs, so
// leaving out the animation must not change the order.
TEST_P(PresentationContract, PresentAndDismissLinkTheControllersAndCompleteAfterTheirTransition) {
  struct Case {
    bool animated;
    ui::ModalPresentationStyle style;
    Log presentLog, dismissLog;
  } cases[] = {
      {true, ui::ModalPresentationStyle::FullScreen,
       {"root willDisappear", "sheet willAppear", "sheet didAppear", "root didDisappear", "presented"},
       {"sheet willDisappear", "root willAppear", "sheet didDisappear", "root didAppear", "dismissed"}},
      {false, ui::ModalPresentationStyle::FullScreen,
       {"root willDisappear", "sheet willAppear", "sheet didAppear", "root didDisappear", "presented"},
       {"sheet willDisappear", "root willAppear", "sheet didDisappear", "root didAppear", "dismissed"}},
      // Over the current context the presenter stays on screen: it hears nothing.
      {true, ui::ModalPresentationStyle::OverCurrentContext,
       {"sheet willAppear", "sheet didAppear", "presented"},
       {"sheet willDisappear", "sheet didDisappear", "dismissed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.animated ? "animated " : "") +
                 (c.style == ui::ModalPresentationStyle::FullScreen ? "full screen" : "over context"));
    Fixture f(backend());
    auto sheet = f.screen("sheet");
    sheet->setModalPresentationStyle(c.style);
    f.root->presentViewController(sheet, c.animated, [&] { f.log.push_back("presented"); });
    // Linked at once, complete only later on the main queue.
    EXPECT_EQ(f.root->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), f.root);
    // Also holds for the row without animation: the completion must not run inside the call to
    // presentViewController().
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "presented"), 0);
    // Waiting for the completion and then comparing the whole log shows that the appearance calls
    // came before it.
    ASSERT_TRUE(backend().pumpUntil([&] { return !f.log.empty() && f.log.back() == "presented"; }));
    EXPECT_EQ(f.log, c.presentLog);
    // The sheet's view hangs directly in the window, not inside the root's view, and fills it.
    EXPECT_EQ(sheet->view()->superview().get(), f.window.get());
    EXPECT_EQ(sheet->view()->frame(), f.window->bounds());

    // dismissLog holds only the second half, so the presenting calls must go first.
    f.log.clear();
    // The sheet has presented nothing itself, so dismissing it from itself removes the sheet.
    sheet->dismissViewController(c.animated, [&] { f.log.push_back("dismissed"); });
    ASSERT_TRUE(backend().pumpUntil([&] { return !f.log.empty() && f.log.back() == "dismissed"; }));
    EXPECT_EQ(f.log, c.dismissLog);
    EXPECT_EQ(f.root->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    EXPECT_EQ(sheet->view()->alpha(), 1.0) << "a dismissed view can be shown again as it was";
  }
}

// The page asks, but its container becomes the presenter: the sheet names the tab bar controller
// as presenting it, while the page still reports the sheet as its presented controller. Dismissing
// through the container must therefore find it.
TEST_P(PresentationContract, AChildPresentsOverItsContainerAndTheContainerDismissesWhatItsChildPresented) {
  Fixture f(backend());
  auto tabs = std::make_shared<ui::TabBarController>();
  auto page = f.screen("page");
  tabs->setViewControllers({page});
  f.window->setRootViewController(tabs);
  auto sheet = f.screen("sheet");
  bool done = false;
  page->presentViewController(sheet, true, [&] { done = true; });
  ASSERT_TRUE(backend().pumpUntil([&] { return done; }));
  EXPECT_EQ(sheet->presentingViewController(), tabs);
  EXPECT_EQ(page->presentedViewController(), sheet);
  // Both completions set the same flag, so without this reset the second wait would end at once.
  done = false;
  tabs->dismissViewController(false, [&] { done = true; });
  ASSERT_TRUE(backend().pumpUntil([&] { return done; }));
  EXPECT_TRUE(f.window->presentedStack().empty());
}

// Three requests are made in a row from the same root. Only "a" goes up; "b" and "c" wait, and
// each dismissal brings up the next. The completions list shows both the order and that none of
// them ran early.
TEST_P(PresentationContract, WhileSomethingIsUpFurtherPresentationsWaitAndShowInArrivalOrder) {
  Fixture f(backend());
  Log completions;
  auto a = f.screen("a"), b = f.screen("b"), c = f.screen("c");
  f.root->presentViewController(a, true, [&] { completions.push_back("a"); });
  // Asked for while the transition of "a" may still be running. That it is not animated must not
  // let it overtake.
  f.root->presentViewController(b, false, [&] { completions.push_back("b"); });
  f.root->presentViewController(c, true, [&] { completions.push_back("c"); });
  ASSERT_TRUE(f.settled());
  EXPECT_EQ(f.stack(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(f.window->waitingPresentations(), 2u);
  EXPECT_EQ(b->presentingViewController(), nullptr) << "a waiting controller is not presented yet";
  // Refused while it waits: it would show twice.
  f.root->presentViewController(b, false, [&] { completions.push_back("b again"); });
  // Still 2, not 3. The list of completions further down also shows that "b again" never ran.
  EXPECT_EQ(f.window->waitingPresentations(), 2u);

  a->dismissViewController(true);
  // The two are "a", from its own presentation, and "b", which comes up once "a" has gone.
  ASSERT_TRUE(backend().pumpUntil([&] { return completions.size() == 2; }));
  ASSERT_TRUE(f.settled());
  EXPECT_EQ(f.stack(), (std::vector<std::string>{"b"}));
  b->dismissViewController(false);
  // The third completion is that of "c", shown because "b" left.
  ASSERT_TRUE(backend().pumpUntil([&] { return completions.size() == 3; }));
  EXPECT_EQ(f.stack(), (std::vector<std::string>{"c"}));
  EXPECT_EQ(completions, (Log{"a", "b", "c"}));

  // The top one may present over itself at once: that is a stack, not a wait.
  auto d = f.screen("d");
  bool shown = false;
  // The difference from the requests above is who asks: the root already had something up, whereas
  // "c" is on top with nothing over it.
  c->presentViewController(d, false, [&] { shown = true; });
  ASSERT_TRUE(backend().pumpUntil([&] { return shown; }));
  EXPECT_EQ(f.stack(), (std::vector<std::string>{"c", "d"}));
  // Dismissing from the bottom takes away everything above.
  bool gone = false;
  // Removes "c" and "d" together, with a single completion for both.
  f.root->dismissViewController(true, [&] { gone = true; });
  ASSERT_TRUE(backend().pumpUntil([&] { return gone; }));
  EXPECT_TRUE(f.stack().empty());
}

// The old root asked for `late` but is no longer in the window when its turn comes. The request
// must not be lost with it: the new root becomes the presenter.
TEST_P(PresentationContract, AWaitingPresentationWhosePresenterLeftTheWindowStillShows) {
  Fixture f(backend());
  auto first = f.screen("first"), late = f.screen("late");
  f.root->presentViewController(first, false);
  ASSERT_TRUE(f.settled());
  f.root->presentViewController(late, false);
  // The root changes while `late` waits, as the splash gives way to the main screen.
  auto main = f.screen("main");
  f.window->setRootViewController(main);
  EXPECT_EQ(f.stack(), (std::vector<std::string>{"first"})) << "what is up stays up over the new root";
  // The controller already up is linked to the new root as well, so a dismissal finds a presenter
  // that is in the window.
  EXPECT_EQ(first->presentingViewController(), main);
  first->dismissViewController(false);
  ASSERT_TRUE(backend().pumpUntil([&] { return f.stack() == std::vector<std::string>{"late"}; }));
  EXPECT_EQ(late->presentingViewController(), main);
}

// The order and layout follow from the styles and the number of buttons, not from the order of
// adding alone. Of three, the two that are not cancel keep their order of adding, and cancel goes
// last.
TEST_P(PresentationContract, AnAlertShowsItsTextsAndButtonsInThePhonesOrder) {
  struct Case {
    std::optional<std::string> title;
    std::vector<std::pair<std::string, AlertActionStyle>> actions;
    std::vector<std::string> buttons;
    // Only a pair stands side by side; a single button counts as stacked too.
    bool stacked;
  } cases[] = {
      {std::nullopt, {{"확인", AlertActionStyle::Default}}, {"확인"}, true},
      // Two in a row, the cancel one on the left whatever the order of adding.
      {"", {{"확인", AlertActionStyle::Default}, {"취소", AlertActionStyle::Cancel}}, {"취소", "확인"}, false},
      {"[Push Message]", {{"취소", AlertActionStyle::Cancel}, {"확인", AlertActionStyle::Default}}, {"취소", "확인"}, false},
      // Three and more stacked, the cancel one at the bottom.
      {"제목",
       {{"취소", AlertActionStyle::Cancel}, {"삭제", AlertActionStyle::Destructive}, {"확인", AlertActionStyle::Default}},
       {"삭제", "확인", "취소"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.value_or("(null)"));
    Fixture f(backend());
    Log taps;
    auto a = alert(c.title, "중국어 전용 면세점 Application을 \n 설치 하시겠습니까?", c.actions, taps);
    f.root->presentViewController(a, true);
    ASSERT_TRUE(f.settled());
    auto shown = backend().alertOnScreen(*f.window);
    ASSERT_TRUE(shown);
    // A missing title and an empty one are the same on screen: both are expected as an empty text.
    EXPECT_EQ(shown->title, c.title.value_or(""));
    // The line break and the spaces around it must arrive unchanged.
    EXPECT_EQ(shown->message, "중국어 전용 면세점 Application을 \n 설치 하시겠습니까?");
    EXPECT_EQ(shown->buttons, c.buttons);
    EXPECT_EQ(shown->stacked, c.stacked);
  }
}

TEST_P(PresentationContract, ATapDismissesTheAlertAndThenRunsItsHandlerOnce) {
  Fixture f(backend());
  Log taps;
  // One entry per run of the handler, telling whether anything was still presented then. The
  // single false expected below means one run, with the alert already gone.
  std::vector<bool> upDuringHandler;
  auto a = std::make_shared<AlertController>(std::nullopt, "확인하시겠습니까?");
  a->addAction(ui::AlertAction("취소", AlertActionStyle::Cancel, [&](const ui::AlertAction&) { taps.push_back("취소"); }));
  a->addAction(ui::AlertAction("확인", AlertActionStyle::Default, [&](const ui::AlertAction& x) {
    taps.push_back(x.title());
    upDuringHandler.push_back(!f.window->presentedStack().empty());
  }));
  // A second cancel action is refused: the alert keeps two buttons.
  a->addAction(ui::AlertAction("닫기", AlertActionStyle::Cancel));
  // Three were added and two are kept; "닫기" is the one turned away.
  EXPECT_EQ(a->actions().size(), 2u);

  f.root->presentViewController(a, true);
  ASSERT_TRUE(f.settled());
  ASSERT_TRUE(backend().tapAlertButton(*f.window, "확인"));
  (void)backend().tapAlertButton(*f.window, "확인");  // a second tap while it fades
  (void)backend().tapAlertButton(*f.window, "취소");
  // Looked at before pumping again: a tap only starts the dismissal and must not call the handler
  // itself.
  EXPECT_TRUE(taps.empty()) << "the handler waits for the alert to go";
  ASSERT_TRUE(backend().pumpUntil([&] { return !taps.empty(); }));
  // Gives the two late taps time to do harm. Without this pause the check could pass before a
  // second handler had its chance to run.
  backend().pumpFor(300ms);
  EXPECT_EQ(taps, (Log{"확인"}));
  EXPECT_EQ(upDuringHandler, (std::vector<bool>{false}));
  EXPECT_FALSE(backend().alertOnScreen(*f.window));
  EXPECT_FALSE(backend().tapAlertButton(*f.window, "확인")) << "no alert, no button";
}

// A key acts by style, not by a button's position. When no action has the matching style, nothing
// runs and the alert stays up, so Enter never falls back to a destructive action and Escape never
// picks a lone default one.
TEST_P(PresentationContract, EnterRunsTheDefaultActionAndEscapeTheCancelAction) {
  using Actions = std::vector<std::pair<std::string, AlertActionStyle>>;
  const Actions okCancel = {{"취소", AlertActionStyle::Cancel}, {"확인", AlertActionStyle::Default}};
  const Actions okOnly = {{"확인", AlertActionStyle::Default}};
  const Actions noDefault = {{"삭제", AlertActionStyle::Destructive}, {"취소", AlertActionStyle::Cancel}};
  struct Case {
    const char* name;
    Actions actions;
    AlertKey key;
    std::optional<std::string> runs;  // nothing: the alert stays up
  } cases[] = {
      {"enter", okCancel, AlertKey::Enter, "확인"},
      {"escape", okCancel, AlertKey::Escape, "취소"},
      {"enter, one button", okOnly, AlertKey::Enter, "확인"},
      {"escape without a cancel action", okOnly, AlertKey::Escape, std::nullopt},
      {"enter without a default action", noDefault, AlertKey::Enter, std::nullopt},
      {"escape next to a destructive one", noDefault, AlertKey::Escape, "취소"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(backend());
    Log taps;
    f.root->presentViewController(alert(std::nullopt, "메시지", c.actions, taps), true);
    ASSERT_TRUE(f.settled());
    // Expected to be true in every row, also in those where the key runs nothing, so it does not
    // tell whether an action ran.
    ASSERT_TRUE(backend().pressKey(*f.window, c.key));
    if (c.runs) {
      ASSERT_TRUE(backend().pumpUntil([&] { return !taps.empty(); }));
      EXPECT_EQ(taps, (Log{*c.runs}));
      // No further wait is needed: a handler runs only after its alert has left the stack.
      EXPECT_TRUE(f.window->presentedStack().empty());
    } else {
      // Nothing to wait for: let the key go through, then the alert must still be up.
      backend().pumpFor(300ms);
      EXPECT_TRUE(taps.empty());
      EXPECT_TRUE(backend().alertOnScreen(*f.window));
    }
  }
}

// The message must come back from the screen exactly as given, tags and percent signs included.
// Each alert must also still be answerable, so a message taller than the screen may not put the
// button out of reach.
TEST_P(PresentationContract, AlertTextsFromAPageAreShownAsTextWhateverTheyHold) {
  std::string longText;
  for (int i = 0; i < 150; ++i) longText += "면세점 상품 안내 ";  // taller than the screen
  struct Case {
    const char* name;
    std::string message;
  } cases[] = {
      {"markup", "<b>굵게</b> &amp; <span foreground='red'>x</span>"},
      {"format specifiers", "%s%n%d %@"},
      {"line breaks and tabs", "첫째 줄\n\t둘째 줄\r\n셋째"},
      {"right to left and joiners", "\u202Eabc\u200D\u2028x"},
      {"long", longText},
      {"one long word", std::string(500, 'x')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(backend());
    Log taps;
    f.root->presentViewController(alert(std::nullopt, c.message, {{"확인", AlertActionStyle::Default}}, taps), false);
    ASSERT_TRUE(f.settled());
    auto shown = backend().alertOnScreen(*f.window);
    ASSERT_TRUE(shown);
    // Compared in full: text read as markup would lose its tags here, and text used as a format
    // would change.
    EXPECT_EQ(shown->message, c.message);
    ASSERT_TRUE(backend().tapAlertButton(*f.window, "확인"));
    ASSERT_TRUE(backend().pumpUntil([&] { return !taps.empty(); }));
  }
  // Bytes that are not UTF-8 still give an alert that can be answered.
  Fixture f(backend());
  Log taps;
  // The title is two bytes that cannot occur in UTF-8. In the message, \xc3 opens a two-byte
  // character, but "(" cannot continue it.
  f.root->presentViewController(alert("\xff\xfe", "abc\xc3(def", {{"확인", AlertActionStyle::Default}}, taps), false);
  ASSERT_TRUE(f.settled());
  auto shown = backend().alertOnScreen(*f.window);
  ASSERT_TRUE(shown);
  // Only the readable parts on both sides of the bad byte are checked; what stands in its place is
  // left open.
  EXPECT_EQ(shown->message.substr(0, 3), "abc");
  EXPECT_NE(shown->message.find("def"), std::string::npos);
  ASSERT_TRUE(backend().tapAlertButton(*f.window, "확인"));
  ASSERT_TRUE(backend().pumpUntil([&] { return !taps.empty(); }));
}

// Both toasts are asked for at once, one through a view and one through the window, and land in
// the same queue. The list holds the one on screen as well as those waiting, so it goes 2, 1, 0 as
// they pass.
TEST_P(PresentationContract, AToastGoesAwayByItselfAndTheNextWaitsForIt) {
  Fixture f(backend());
  ui::showToast(*f.root->view(), "2024년 05월 07일 앱 푸시 수신 동의 처리되었습니다.");
  ui::showToast(*f.window, "두 번째", 500ms, ui::ToastPosition::Top);
  EXPECT_EQ(backend().toastOnScreen(*f.window), "2024년 05월 07일 앱 푸시 수신 동의 처리되었습니다.");
  // Belongs to the toast on screen, and is empty when there is none, as checked at the end.
  auto left = f.window->toastRemaining();
  ASSERT_TRUE(left);
  EXPECT_GT(*left, 0ms);
  EXPECT_LE(*left, ui::Toast::kDefaultDuration);
  ASSERT_EQ(f.window->toasts().size(), 2u);
  EXPECT_EQ(f.window->toasts()[1].position, ui::ToastPosition::Top);

  ASSERT_TRUE(backend().pumpUntil([&] { return backend().toastOnScreen(*f.window) == "두 번째"; }, 3s));
  EXPECT_EQ(f.window->toasts().size(), 1u);
  // The second toast was given 500 ms, so it is gone well within this wait.
  ASSERT_TRUE(backend().pumpUntil([&] { return !backend().toastOnScreen(*f.window); }, 3s));
  EXPECT_TRUE(f.window->toasts().empty());
  EXPECT_FALSE(f.window->toastRemaining());

  // A view outside any window shows nothing and breaks nothing.
  auto held = std::make_shared<ui::View>(Rect(0, 0, 10, 10));
  ui::showToast(*held, "보이지 않음");
  EXPECT_TRUE(f.window->toasts().empty());
}

// The first alert is up and the second already waits when the tap comes. The handler's request
// runs after the first alert has gone, and must still line up behind the second alert.
TEST_P(PresentationContract, ATapThatPresentsFromTheHandlerWaitsBehindWhatWasAlreadyWaiting) {
  Fixture f(backend());
  Log taps;
  auto first = std::make_shared<AlertController>(std::nullopt, "첫째");
  auto fromHandler = f.screen("fromHandler");
  first->addAction(ui::AlertAction("확인", AlertActionStyle::Default, [&](const ui::AlertAction&) {
    f.root->presentViewController(fromHandler, false);
  }));
  f.root->presentViewController(first, true);
  auto waiting = alert(std::nullopt, "둘째", {{"확인", AlertActionStyle::Default}}, taps);
  f.root->presentViewController(waiting, true);
  ASSERT_TRUE(f.settled());
  ASSERT_TRUE(backend().tapAlertButton(*f.window, "확인"));
  // Both alerts have the same debug name, so the stack's names alone would already match the first
  // one. Comparing the pointer makes sure that it is the second.
  ASSERT_TRUE(backend().pumpUntil([&] { return f.stack() == std::vector<std::string>{"AlertController"} &&
                                               f.window->presentedStack().back() == waiting; }));
  ASSERT_TRUE(f.settled());
  EXPECT_EQ(backend().alertOnScreen(*f.window)->message, "둘째");
  // Only after this alert goes may the screen asked for by the first handler come up.
  ASSERT_TRUE(backend().tapAlertButton(*f.window, "확인"));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.stack() == std::vector<std::string>{"fromHandler"}; }));
}

}  // namespace
}  // namespace contract
