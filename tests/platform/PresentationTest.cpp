// What the headless record shows of presentations, alerts and toasts, on
// the virtual clock: the trace lines people and the end-to-end tests read,
// and a toast's remaining time to the millisecond.
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/headless/app/HeadlessApp.h"
#include "platform/headless/ui/HeadlessScreen.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Window.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

// Shows a window with a root controller under the headless app, then checks the record that
// alerts, controllers and toasts leave. Each test acts, moves the virtual clock by hand and
// compares trace events, what HeadlessScreen reports and the state of the views. As time passes
// only on the virtual clock, moments and remaining times are compared exactly.
struct Named : ui::ViewController {
  explicit Named(std::string n) : name(std::move(n)) {}
  // The trace and HeadlessScreen show a controller by this name, so the strings given to Named are
  // the ones the tests look for.
  std::string debugName() const override { return name; }
  std::string name;
};

class PresentationRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before everything that asks the platform for something, such as device() on the next
    // line.
    ASSERT_TRUE(app.install().ok());
    window = std::make_shared<ui::Window>(device().screenBounds());
    root = std::make_shared<Named>("root");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  headless::HeadlessApp app;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Named> root;
};

TEST_F(PresentationRecord, TheTraceTellsWhatWasPresentedWaitedAndDismissed) {
  auto alert = std::make_shared<ui::AlertController>(std::nullopt, "메시지");
  alert->addAction(ui::AlertAction("취소", ui::AlertActionStyle::Cancel));
  alert->addAction(ui::AlertAction("확인", ui::AlertActionStyle::Default));
  auto sheet = std::make_shared<Named>("PushViewController");
  sheet->setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
  root->presentViewController(alert, true);
  // Asked for while the alert is taking the screen, so it is put in a queue: its first trace line
  // says waiting, and it is shown only after the alert has gone.
  root->presentViewController(sheet, false);
  // Lets the alert finish appearing, which writes its onScreen line, before its button is tapped.
  app.advance(ui::Window::kPresentDuration);
  headless::HeadlessScreen screen(*window);
  EXPECT_EQ(screen.presented(), (std::vector<std::string>{"AlertController"}));
  ASSERT_TRUE(screen.tapAction("취소"));
  app.advance(ui::Window::kDismissDuration);
  EXPECT_EQ(screen.presented(), (std::vector<std::string>{"PushViewController"}));

  auto present = app.traceEvents("present");
  // On screen once its appearance has ended, each in its turn.
  ASSERT_EQ(present.size(), 5u);
  // The five lines are alert shown, sheet waiting, alert onScreen, sheet shown, sheet onScreen.
  // The alert's onScreen time is its shown time plus the whole present duration.
  EXPECT_EQ(present[2], (nlohmann::json{{"event", "present"}, {"controller", "AlertController"}, {"phase", "onScreen"},
                                        {"t", present[0]["t"].get<double>() + static_cast<double>(ui::Window::kPresentDuration.count())}}));
  EXPECT_EQ(present[4]["controller"], "PushViewController");
  EXPECT_EQ(present[4]["phase"], "onScreen");
  // The later line goes first; erasing index 2 before it would move the last line to index 3.
  // Shown, waiting and shown remain, at 0, 1 and 2.
  present.erase(present.begin() + 4);
  present.erase(present.begin() + 2);
  EXPECT_EQ(present[0]["controller"], "AlertController");
  EXPECT_EQ(present[0]["phase"], "shown");
  EXPECT_EQ(present[0]["style"], "overCurrentContext");
  EXPECT_EQ(present[0]["animated"], true);
  EXPECT_EQ(present[1]["controller"], "PushViewController");
  EXPECT_EQ(present[1]["phase"], "waiting");
  EXPECT_EQ(present[2]["controller"], "PushViewController");
  EXPECT_EQ(present[2]["phase"], "shown");
  EXPECT_EQ(present[2]["presenter"], "root");
  EXPECT_LT(present[0]["t"].get<double>(), present[2]["t"].get<double>());

  const auto dismiss = app.traceEvents("dismiss");
  ASSERT_EQ(dismiss.size(), 1u);
  EXPECT_EQ(dismiss[0]["controller"], "AlertController");
  // The waiting one comes only after the alert has gone, its fade included.
  EXPECT_GE(present[2]["t"].get<double>() - dismiss[0]["t"].get<double>(),
            static_cast<double>(ui::Window::kDismissDuration.count()));

  const auto shown = app.traceEvents("alertShown");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0]["title"].is_null()) << "absent, not empty";
  EXPECT_EQ(shown[0]["message"], "메시지");
  // The actions come in the order they were added, with their styles as lower-case words.
  EXPECT_EQ(shown[0]["actions"], nlohmann::json::parse(R"([{"title":"취소","style":"cancel"},
                                                            {"title":"확인","style":"default"}])"));
}

TEST_F(PresentationRecord, AToastCountsDownOnTheMainQueueTimerAndTheNextFollows) {
  // Given no duration or position, a toast gets 1000 ms at the bottom, as the trace confirms
  // further down.
  ui::showToast(*window, "첫째");
  ui::showToast(*window, "둘째", 2000ms, ui::ToastPosition::Center);
  headless::HeadlessScreen screen(*window);
  // The root's view and one view for toasts: the second toast adds none while it waits.
  ASSERT_EQ(window->subviews().size(), 2u);
  EXPECT_FALSE(window->subviews().back()->isUserInteractionEnabled()) << "a toast takes no input";
  app.advance(400ms);
  auto toasts = screen.toasts();
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts[0].text, "첫째");
  // 1000 - 400 = 600 ms. The second toast has not started, so its 2000 ms are untouched.
  EXPECT_EQ(toasts[0].remaining, 600ms);
  EXPECT_EQ(toasts[1].remaining, 2000ms) << "a waiting toast has all of its time left";

  // Ends the first toast at exactly 1000 ms. The second starts in the same moment, so none of its
  // time is lost.
  app.advance(600ms);
  toasts = screen.toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].text, "둘째");
  EXPECT_EQ(toasts[0].position, ui::ToastPosition::Center);
  EXPECT_EQ(toasts[0].remaining, 2000ms);
  // Stops 1 ms short of the 2000 to show that the toast stays until its very last millisecond.
  app.advance(1999ms);
  EXPECT_EQ(screen.toasts().size(), 1u);
  app.advance(1ms);
  EXPECT_TRUE(screen.toasts().empty());
  EXPECT_EQ(window->subviews().size(), 1u) << "the toast's view goes with the last toast";

  const auto events = app.traceEvents("toast");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["phase"], "shown");
  EXPECT_EQ(events[0]["position"], "bottom");
  EXPECT_EQ(events[0]["duration"], 1000);
  EXPECT_EQ(events[1]["phase"], "gone");
  EXPECT_EQ(events[1]["text"], "첫째");
  EXPECT_EQ(events[2]["text"], "둘째");
  // The lines run shown, gone, shown, gone, so the last two are the second toast's start and end.
  EXPECT_EQ(events[3]["t"].get<double>() - events[2]["t"].get<double>(), 2000.0);
}

TEST_F(PresentationRecord, AControllerOutsideAnyWindowPresentsNothing) {
  auto loose = std::make_shared<Named>("loose");
  auto alert = std::make_shared<ui::AlertController>(std::nullopt, "x");
  bool completed = false;
  // With no window to present in, the request is dropped: the completion is not called, the alert
  // gets no presenter and the trace no line.
  loose->presentViewController(alert, false, [&] { completed = true; });
  app.runUntilIdle();
  EXPECT_FALSE(completed);
  EXPECT_EQ(alert->presentingViewController(), nullptr);
  EXPECT_FALSE(alert->tapAction(0)) << "an alert that is not up takes no tap";
  EXPECT_TRUE(app.traceEvents("present").empty());
}

}  // namespace
