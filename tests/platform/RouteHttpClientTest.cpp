// The headless HTTP client as tests drive it: routes answer on the virtual
// clock, and every exchange leaves one trace line without its secrets.
#include <gtest/gtest.h>

#include "platform/headless/app/HeadlessApp.h"

namespace {

using namespace std::chrono_literals;
using platform::Result;
using platform::headless::HeadlessApp;
using platform::http::Request;
using platform::http::Response;
namespace url_error = platform::url_error;

// Sends requests through platform::httpClient() to routes held by the headless app, and checks
// when an answer comes, what a request without a route gets and what the trace keeps. get builds
// the request from a URL that must parse, since the result is dereferenced unchecked. The
// fixture's send stores the answer with its virtual time, and the tests run the app until it is
// there.
Request get(const std::string& url, double timeoutSeconds = 60) {
  Request r;
  r.url = *platform::URL::parse(url);
  r.timeoutSeconds = timeoutSeconds;
  return r;
}

class RouteHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app.install().ok()); }
  // Sends and records when (virtual ms) the answer came.
  void send(Request request) {
    (void)platform::httpClient().send(std::move(request), [this](Result<Response> r) {
      // Read inside the callback, so it is the moment of delivery and not the later one at which
      // the test looks.
      answeredAt = app.virtualClock().elapsed();
      outcome.emplace(std::move(r));
    });
  }
  HeadlessApp app;
  std::optional<Result<Response>> outcome;
  platform::Duration answeredAt{-1};
};

TEST_F(RouteHttpClientTest, AnAnswerComesAtItsDelayOrAtTheTimeOutWhicheverIsFirst) {
  // The time-out wins a tie: with a delay of 1000 ms and a time-out of 1 second, the error is
  // expected at 1000 ms, not the response.
  struct Case {
    platform::Duration delay;
    double timeoutSeconds;
    platform::Duration answeredAt;
    int error;  // 0: the response
  } cases[] = {{0ms, 60, 0ms, 0},
               {1500ms, 60, 1500ms, 0},
               {1500ms, 1, 1000ms, url_error::TimedOut},
               {1000ms, 1, 1000ms, url_error::TimedOut}};
  for (const auto& c : cases) {
    const std::string url = "https://api.example.test/slow";
    // Every case uses the same URL, so each route replaces the one before it along with its delay.
    app.httpRoutes().route("GET", url, Response{200, {}, "ok"}, c.delay);
    outcome.reset();
    // The clock runs on from case to case, so times are measured from here.
    const auto start = app.virtualClock().elapsed();
    send(get(url, c.timeoutSeconds));
    // Delivers an answer that is due at once. Otherwise the loop below steps by 1 ms and gives up
    // after 5 seconds, well beyond the longest delay of 1500 ms.
    app.runUntilIdle();
    while (!outcome && app.virtualClock().elapsed() - start < 5s) app.advance(1ms);
    ASSERT_TRUE(outcome) << c.delay.count();
    EXPECT_EQ(answeredAt - start, c.answeredAt) << c.delay.count();
    if (c.error) EXPECT_TRUE(!outcome->ok() && outcome->error().code == c.error) << c.delay.count();
    else EXPECT_TRUE(outcome->ok() && outcome->value().body == "ok") << c.delay.count();
  }
}

TEST_F(RouteHttpClientTest, AnUnroutedRequestCannotConnectAndSaysSoInTheLog) {
  app.httpRoutes().route("GET", "https://api.example.test/a", Response{200, {}, "first"});
  app.httpRoutes().route("GET", "https://api.example.test/a", Response{202, {}, "second"});
  send(get("https://api.example.test/b"));
  app.runUntilIdle();
  ASSERT_TRUE(outcome && !outcome->ok());
  EXPECT_EQ(outcome->error().code, url_error::CannotConnectToHost);
  bool logged = false;
  for (const auto& e : app.traceEvents("log"))
    logged |= e["line"] == "no HTTP route for GET https://api.example.test/b";
  EXPECT_TRUE(logged);

  outcome.reset();
  send(get("https://api.example.test/a"));
  app.runUntilIdle();
  ASSERT_TRUE(outcome && outcome->ok());
  EXPECT_EQ(outcome->value().status, 202) << "the later route replaces the earlier";
  // A request without a route is recorded as well, in the order sent, so /b comes first.
  ASSERT_EQ(app.httpRoutes().requests().size(), 2u);
  EXPECT_EQ(app.httpRoutes().requests()[0].url.absoluteString(), "https://api.example.test/b");
}

TEST_F(RouteHttpClientTest, EachExchangeTracesItsEndWithoutHeadersOrBody) {
  // The same word stands in the headers and bodies of both request and response, so one search
  // through each trace line covers all four places.
  app.httpRoutes().route("POST", "https://api.example.test/login", Response{200, {{"Set-Token", "secret"}}, "secret"});
  Request login = get("https://api.example.test/login");
  login.method = "POST";
  login.headers = {{"Authorization", "Bearer secret"}};
  login.body = "password=secret";
  send(login);
  app.runUntilIdle();
  // Has no route, so its line carries an error where the first has a status.
  send(get("https://api.example.test/none"));
  app.runUntilIdle();
  const auto lines = app.traceEvents("http");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["method"], "POST");
  EXPECT_EQ(lines[0]["url"], "https://api.example.test/login");
  EXPECT_EQ(lines[0]["status"], 200);
  EXPECT_EQ(lines[1]["error"], url_error::CannotConnectToHost);
  EXPECT_FALSE(lines[1].contains("status"));
  for (const auto& line : lines) EXPECT_EQ(line.dump().find("secret"), std::string::npos) << line.dump();
}

}  // namespace
