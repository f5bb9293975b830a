// The main queue and its timers, and the hand-over from a background queue.
#include <atomic>

#include "ContractBackend.h"
#include "platform/Platform.h"

namespace contract {
namespace {

using platform::Duration;
using platform::mainQueue;

// The sixth task posted only posts another one. By then the task that adds 6 is already waiting,
// so 7 lands behind it.
TEST_P(MainQueueContract, TasksRunInTheOrderPosted) {
  std::vector<int> ran;
  for (int i = 1; i <= 5; ++i) mainQueue().post([&ran, i] { ran.push_back(i); });
  // A task posted by a task goes after everything posted before it.
  mainQueue().post([&ran] { mainQueue().post([&ran] { ran.push_back(7); }); });
  mainQueue().post([&ran] { ran.push_back(6); });
  EXPECT_TRUE(ran.empty()) << "post never runs the task at once";
  ASSERT_TRUE(backend().pumpUntil([&] { return ran.size() == 7; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_P(MainQueueContract, DelayedTasksRunByDueTimeAndNeverEarly) {
  // Listed neither in due order nor in its reverse, so running them as posted, or backwards, gives
  // a wrong result.
  struct Case {
    int delayMs;
    const char* name;
  } cases[] = {{60, "late"}, {0, "now"}, {25, "soon"}};
  std::vector<std::string> ran;
  std::vector<double> early;
  for (const auto& c : cases) {
    // Taken before postAfter, so the measured wait includes the call itself and cannot come out
    // too short.
    const double posted = platform::clock().sinceStartMs();
    // The case and the start time are captured by value because the tasks run after the loop has
    // ended.
    mainQueue().postAfter(Duration(c.delayMs), [&, c, posted] {
      ran.push_back(c.name);
      const double waited = platform::clock().sinceStartMs() - posted;
      if (waited < c.delayMs) early.push_back(waited);
    });
  }
  ASSERT_TRUE(backend().pumpUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "soon", "late"}));
  EXPECT_TRUE(early.empty()) << "a task ran " << (early.empty() ? 0 : early.front()) << " ms after it was posted";
}

TEST_P(MainQueueContract, ACancelledTaskNeverRuns) {
  bool cancelledRan = false, done = false;
  const auto id = mainQueue().postAfter(Duration(20), [&] { cancelledRan = true; });
  // Due 40 ms after the cancelled task, so once it has run the other one's time has surely passed.
  mainQueue().postAfter(Duration(60), [&] { done = true; });
  mainQueue().cancel(id);
  ASSERT_TRUE(backend().pumpUntil([&] { return done; }));
  EXPECT_FALSE(cancelledRan);
  // Cancelling what already ran, or what never was, changes nothing.
  mainQueue().cancel(id);
  mainQueue().cancel(id + 1000);
  // Shows that the queue still runs new tasks after cancels that had nothing to stop.
  bool after = false;
  mainQueue().post([&] { after = true; });
  EXPECT_TRUE(backend().pumpUntil([&] { return after; }));
}

TEST_P(MainQueueContract, BackgroundWorkIsOffTheMainQueueAndHandsBack) {
  // Starts as true, the failing value, so the check below passes only if the background task
  // really stored its answer.
  std::atomic<bool> onMainInBackground{true}, handedBack{false};
  bool onMainAfterHandOver = false, onMainInTask = false;
  mainQueue().post([&] { onMainInTask = mainQueue().isCurrent(); });
  platform::backgroundQueue().post([&] {
    // Stored before the hand-over is posted, so it is set by the time handedBack turns true.
    onMainInBackground = mainQueue().isCurrent();
    mainQueue().post([&] {
      onMainAfterHandOver = mainQueue().isCurrent();
      handedBack = true;
    });
  });
  ASSERT_TRUE(backend().pumpUntil([&] { return handedBack.load(); }));
  EXPECT_TRUE(onMainInTask);
  EXPECT_FALSE(onMainInBackground.load());
  EXPECT_TRUE(onMainAfterHandOver);
}

}  // namespace
}  // namespace contract
