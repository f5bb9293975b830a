// Requests sent ahead of their callers: the caller that sends the same
// request later gets that exchange's answer, once, on its own queue, as if
// it had sent it itself.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/headless/app/HeadlessApp.h"
#include "platform/http/PrefetchingHttpClient.h"

namespace {

using namespace std::chrono_literals;
using platform::Result;
using platform::headless::HeadlessApp;
using platform::headless::RouteHttpClient;
using platform::http::PrefetchingHttpClient;
using platform::http::Request;
using platform::http::Response;
namespace url_error = platform::url_error;

// Puts a PrefetchingHttpClient in front of a client with fixed routes, on a virtual clock, and
// checks when a request sent ahead answers a later one. Tests call prefetch, let virtual time pass
// and then send; the callback records the answer, its time and its queue. Different bodies on the
// route, and the count of requests that reached it, tell a prefetched answer from a new exchange.
const std::string kInfo = "https://store.example.test/info";

// Each call builds an equal request, which is what lets a later send match the prefetch. The 10
// second time-out also limits how long a prefetched answer may be taken.
Request post(const std::string& body = "code=01") {
  Request r;
  r.method = "POST";
  r.url = *platform::URL::parse(kInfo);
  r.body = body;
  r.timeoutSeconds = 10;
  return r;
}

// The prefetched request with one thing changed.
template <typename Change>
Request changed(Change change) {
  // Starting from an equal request means that only the field the callback alters can keep the two
  // from matching.
  Request r = post();
  change(r);
  return r;
}

class PrefetchingHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.install().ok());
    auto owned =
        std::make_unique<RouteHttpClient>(platform::mainQueue(), platform::backgroundQueue(), platform::clock(), 1024);
    // Taken before the ownership moves into the client below. Tests use it to change routes and
    // count requests, and must not touch it after client.reset().
    routes = owned.get();
    client.emplace(std::move(owned), platform::mainQueue(), platform::backgroundQueue(), platform::clock());
    routes->route("POST", kInfo, Response{200, {}, "first"}, 100ms);
  }
  // Sends and records the answer, when it came (virtual ms) and whether on the main queue.
  platform::http::HttpTask send(Request request) {
    // Most tests drop the returned task and still get their answer, so dropping it does not
    // cancel. A new answer overwrites the old one, which is why tests clear outcome before they
    // send again.
    return client->send(std::move(request), [this](Result<Response> r) {
      answeredAt = app.virtualClock().elapsed();
      onMain = platform::mainQueue().isCurrent();
      outcome.emplace(std::move(r));
    });
  }
  void runFor(platform::Duration d) {
    const auto end = app.virtualClock().elapsed() + d;
    // Runs what is already due before time moves, so a duration of 0 still does this much. The
    // steps of 1 ms after it keep answeredAt exact to the millisecond.
    app.runUntilIdle();
    while (app.virtualClock().elapsed() < end) app.advance(1ms);
  }
  HeadlessApp app;
  RouteHttpClient* routes = nullptr;
  // Optional so that it can be built after install and destroyed in the middle of a test. Declared
  // after app, it is also destroyed before it.
  std::optional<PrefetchingHttpClient> client;
  std::optional<Result<Response>> outcome;
  platform::Duration answeredAt{-1};
  bool onMain = false;
};

TEST_F(PrefetchingHttpClientTest, TheSameRequestSentLaterTakesThePrefetchedAnswerWhenItComes) {
  // Sent before the answer, and after it: either way one exchange, answered on the caller's queue.
  for (const auto sendAt : {30ms, 150ms}) {
    // The route answers after 100 ms, so a send at 30 ms finds the exchange under way and one at
    // 150 ms finds it finished. Each takes a different queue, so both are covered.
    const bool wantsMain = sendAt == 30ms;
    outcome.reset();
    const auto start = app.virtualClock().elapsed();
    const auto before = routes->requests().size();
    client->prefetch(post());
    runFor(sendAt);
    EXPECT_FALSE(outcome);
    Request request = post();
    request.answerQueue = wantsMain ? platform::http::AnswerQueue::Main : platform::http::AnswerQueue::Background;
    send(request);
    runFor(200ms);
    ASSERT_TRUE(outcome && outcome->ok()) << sendAt.count();
    EXPECT_EQ(outcome->value().body, "first");
    // Sent at 30 ms, the answer comes at 100 ms with the exchange; sent at 150 ms, it comes at
    // once, at 150 ms.
    EXPECT_EQ(answeredAt - start, std::max<platform::Duration>(sendAt, 100ms)) << sendAt.count();
    EXPECT_EQ(onMain, wantsMain) << "the caller's queue, whatever the prefetch used";
    EXPECT_EQ(routes->requests().size(), before + 1) << "no second exchange";
  }
  EXPECT_EQ(app.traceEvents("http").size(), 2u) << "one trace line per exchange";
  const auto prefetches = app.traceEvents("prefetch");
  ASSERT_EQ(prefetches.size(), 4u);
  // Two rounds leave sent, taken, sent, taken: even lines are the prefetch, odd ones the caller
  // that took it.
  for (size_t i = 0; i < prefetches.size(); ++i) {
    EXPECT_EQ(prefetches[i]["phase"], i % 2 ? "taken" : "sent") << i;
    EXPECT_EQ(prefetches[i]["url"], kInfo) << i;
  }
}

TEST_F(PrefetchingHttpClientTest, AnyOtherRequestAndASecondOrLateOneGoToTheServer) {
  routes->route("POST", kInfo, Response{200, {}, "second"}, 100ms);
  struct Case {
    const char* what;
    Request request;
    // Time between prefetch and send. The changed requests go at once, so only their difference
    // can keep them from the answer; 10001 ms is one past the 10 second time-out.
    platform::Duration sendAt;
  } cases[] = {
      {"another body", post("code=02"), 0ms},
      {"another method", changed([](Request& r) { r.method = "PUT"; }), 0ms},
      {"another header", changed([](Request& r) {
         r.headers = {{"X-A", "1"}};
       }),
       0ms},
      {"another time-out", changed([](Request& r) { r.timeoutSeconds = 5; }), 0ms},
      {"after its time-out, stale", post(), 10001ms},
  };
  for (const auto& c : cases) {
    // The prefetched answer differs from the server's later one, so the test sees which it got.
    routes->route("POST", kInfo, Response{200, {}, "first"}, 100ms);
    client->prefetch(post());
    // Even with 0 ms this runs the work that is due before the route's answer is replaced.
    runFor(c.sendAt);
    routes->route("POST", kInfo, Response{200, {}, "second"}, 100ms);
    routes->route("PUT", kInfo, Response{200, {}, "second"}, 100ms);
    outcome.reset();
    send(c.request);
    runFor(200ms);
    ASSERT_TRUE(outcome && outcome->ok()) << c.what;
    EXPECT_EQ(outcome->value().body, "second") << c.what;
    // Take the prefetch, if still fresh, so the next case starts clean.
    outcome.reset();
    send(post());
    runFor(200ms);
  }

  routes->route("POST", kInfo, Response{200, {}, "first"}, 100ms);
  client->prefetch(post());
  send(post());
  runFor(200ms);
  ASSERT_TRUE(outcome && outcome->ok());
  EXPECT_EQ(outcome->value().body, "first");
  routes->route("POST", kInfo, Response{200, {}, "second"});
  outcome.reset();
  // No new prefetch came before this one, and the send above used up the answer, so it must reach
  // the server and its new body.
  send(post());
  runFor(200ms);
  ASSERT_TRUE(outcome && outcome->ok());
  EXPECT_EQ(outcome->value().body, "second") << "a prefetched answer is taken once";
}

TEST_F(PrefetchingHttpClientTest, CancellingTheTakenExchangeAnswersCancelledOnceAndStopsTheRequest) {
  client->prefetch(post());
  auto task = send(post());
  runFor(10ms);
  task.cancel();
  EXPECT_FALSE(outcome) << "never inside cancel()";
  // Runs well past the 100 ms of the route. A server answer arriving late would overwrite outcome,
  // so the check for Cancelled also shows that none followed.
  runFor(300ms);
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error().code, url_error::Cancelled);
  const auto lines = app.traceEvents("http");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["error"], url_error::Cancelled) << "the server's answer was not waited for";
}

TEST_F(PrefetchingHttpClientTest, AnAnswerStillOnItsWayWhenTheClientGoesIsNeverDelivered) {
  client->prefetch(post());
  send(post());
  runFor(10ms);
  // Goes at 10 ms, with the answer due at 100 ms. The run after it passes that moment, and the
  // callback must get nothing, not even a cancellation.
  client.reset();
  runFor(300ms);
  EXPECT_FALSE(outcome);
}

}  // namespace
