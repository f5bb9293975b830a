// Heavy input on the real app and the store's real broker: a backlog of a
// thousand pushes that waited while the app was not running, and a flood
// of valid pushes while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "AppProcess.h"
#include "BrokerEndToEnd.h"
#include "BrokerPublisher.h"

namespace {

using nlohmann::json;

// Both tests count or measure what the app does with many pushes. The backlog test sends through
// the admin API while the app is stopped and checks notification and delivery counts. The flood
// test publishes straight to the broker from a second thread while the main thread samples the
// app's resident memory, then times its exit with publishing still allowed to go on. The helpers
// here serve the flood test: the broker account's password and the memory reading.
class PushFloodEndToEnd : public BrokerEndToEnd {
 protected:
  std::string servicePassword() const {
    std::ifstream in(dir.path() + "/store/broker-service-password");
    std::string password;
    std::getline(in, password);
    return password;
  }
  // Takes the number from the VmRSS line: stol skips the blanks after the colon and stops before
  // the unit. Returns -1 when the process or the line is gone, which a running maximum ignores.
  static long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
};

TEST_F(PushFloodEndToEnd, AThousandPushesThatWaitedAreFiveNotificationsAndOneSummaryAndNoAlert) {
  std::string pushId;
  {
    // This run only obtains the push id. The second run uses the same installation "a", so the
    // waiting pushes are addressed to it.
    AppProcess app(args("a"), dir.path() + "/a1.trace.jsonl");
    pushId = registered(app);
    AppRun r = app.finish(SIGTERM);
    ASSERT_FALSE(pushId.empty()) << r.stderrText;
  }
  constexpr int kBacklog = 1000;
  for (int n = 1; n <= kBacklog; ++n) {
    auto reply = client->send("POST", "/admin/push/send",
                              json({{"token", pushId}, {"title", "소식 " + std::to_string(n)}, {"body", "본문"}}).dump());
    ASSERT_EQ(reply.status, 200u) << reply.body << reply.error;
  }

  AppProcess app(args("a"), dir.path() + "/a2.trace.jsonl");
  const json backlog = app.waitFor("pushBroker", {{"phase", "backlog"}}, 60);
  ASSERT_FALSE(backlog.is_null()) << app.finish(SIGKILL, 5).stderrText;
  EXPECT_EQ(backlog.value("shown", 0), 5);
  EXPECT_EQ(backlog.value("summarized", 0), kBacklog - 5);
  const auto shown = notifications.waitForCount(6);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown.back().body, "외 " + std::to_string(kBacklog - 5) + "건");
  EXPECT_EQ(shown.back().summary, "소식 " + std::to_string(kBacklog)) << "the newest one's title";
  // The summary's click shows the newest.
  ASSERT_TRUE(notifications.invoke(shown.back().id));
  EXPECT_FALSE(app.waitFor("alertShown", {{"title", "소식 " + std::to_string(kBacklog)}}).is_null());
  AppRun r = app.finish(SIGTERM);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  // Checked again after the exit, so a seventh notification arriving late would be caught.
  EXPECT_EQ(notifications.received().size(), 6u);
  EXPECT_EQ(r.events("alertShown").size(), 1u) << "no alert but the one asked for";
  // One delivery for each waiting push plus one for the click on the summary: 1000 + 1 = 1001.
  EXPECT_EQ(r.events("delivery").size(), static_cast<size_t>(kBacklog) + 1);
}

#ifdef __SANITIZE_ADDRESS__
// The address sanitizer keeps freed blocks from reuse for a while: its
// quarantine holds up to 256 MiB of them before the first is handed out again.
constexpr long kAllocatorSlackKiB = 256 * 1024;
#else
constexpr long kAllocatorSlackKiB = 0;
#endif

TEST_F(PushFloodEndToEnd, AFloodKeepsTheMemoryBoundedAndSigtermEndsTheAppWithinASecond) {
  AppProcess app(args("b"), dir.path() + "/b.trace.jsonl");
  const std::string pushId = registered(app);
  ASSERT_FALSE(pushId.empty()) << app.finish(SIGKILL, 5).stderrText;
  // The baseline is read only after the first page has loaded, so that loading is not counted as
  // growth caused by the flood.
  ASSERT_FALSE(app.waitFor("load", {{"phase", "finished"}}).is_null()) << app.finish(SIGKILL, 5).stderrText;
  const long startKiB = residentKiB(app.pid());
  ASSERT_GT(startKiB, 0);

  constexpr int kFlood = 20000;
  std::atomic<int> sent{0};
  std::atomic<bool> stop{false};
  contract::BrokerPublisher publisher(store->brokerPort(), store->certificatePath(), servicePassword());
  // Until the join below, nothing may return from the test: destroying a joinable thread ends the
  // process. Hence no ASSERT in between.
  std::thread flood([&] {
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    for (int n = 1; n <= kFlood && !stop; ++n) {
      const json payload = {{"aps", {{"alert", {{"title", "홍수"}, {"body", std::to_string(n)}}}, {"badge", 1}}},
                            {"i", 100000 + n}, {"sentAt", nowMs + 1000}};
      // A failed publish ends the flood early; the count then stays short and the check on
      // sentBeforeTerm reports it.
      if (!publisher.publish("merova/push/" + pushId, payload.dump())) break;
      ++sent;
    }
  });
  long peakKiB = startKiB;
  // Sampled while the flood goes on (the wait reads the app's output meanwhile); bounded in time.
  for (int round = 0; round < 120 && sent < kFlood * 3 / 4; ++round) {
    (void)app.waitFor("never", {{"phase", "never"}}, 1);
    peakKiB = std::max(peakKiB, residentKiB(app.pid()));
  }
  // Copied before the signal, because the other thread may go on counting during the shutdown.
  const int sentBeforeTerm = sent;
  const auto term = std::chrono::steady_clock::now();
  AppRun r = app.finish(SIGTERM, 10);
  const auto ended = std::chrono::steady_clock::now() - term;
  // Set only after the app has ended, so that pushes can keep coming while it handles SIGTERM.
  stop = true;
  flood.join();
  EXPECT_GE(sentBeforeTerm, kFlood * 3 / 4) << "the flood did not get far";
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText.substr(0, 2000);
  EXPECT_LT(ended, std::chrono::seconds(1)) << std::chrono::duration_cast<std::chrono::milliseconds>(ended).count()
                                            << " ms from SIGTERM to the end";
  // The limit is 102400 KiB of growth, or 364544 KiB under the address sanitizer.
  EXPECT_LT(peakKiB - startKiB, 100 * 1024 + kAllocatorSlackKiB) << "from " << startKiB << " KiB to " << peakKiB << " KiB";
  std::printf("flood: %d pushes sent before SIGTERM; UI RSS %ld -> %ld KiB; SIGTERM to exit %lld ms\n",
              sentBeforeTerm, startKiB, peakKiB,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended).count()));
}

}  // namespace
