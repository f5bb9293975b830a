// The HTTP client and its cookie storage: exchanges with the test site,
// transport failures, the queue an answer runs on, cancelling.
#include <algorithm>
#include <mutex>

#include "ContractBackend.h"
#include "platform/Platform.h"
#include "platform/http/HttpClient.h"

namespace contract {
namespace {

using platform::ErrorDomain;
using platform::httpClient;
using platform::Result;
using platform::URL;
using platform::http::AnswerQueue;
using platform::http::Cookie;
using platform::http::HttpTask;
using platform::http::Request;
using platform::http::Response;
namespace url_error = platform::url_error;

// What one completion saw; written on whichever queue it ran.
struct Answer {
  // Guards the fields below, because a completion may write them on a background queue while the
  // test's thread polls count(). Once count() has returned more than 0, the completion has let go
  // of the lock, so its writes come before the test's later reads of outcome, most of which take
  // no lock.
  std::mutex mutex;
  // A counter and not a flag, so that a second completion for the same request shows as 2.
  int calls = 0;
  bool onMain = false;
  // Empty until the completion has run; the tests dereference it only after they have seen count()
  // above 0.
  std::optional<Result<Response>> outcome;

  int count() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

// The handle for cancelling a request, paired with the record that its completion fills in.
struct Sent {
  HttpTask task;
  std::shared_ptr<Answer> answer;
};

Request get(const URL& url) {
  Request r;
  r.url = url;
  return r;
}

// The completion holds its own shared_ptr to the Answer. A test that returns early from a failed
// ASSERT therefore leaves no dangling record for a completion that is still to come.
Sent send(Request request) {
  auto answer = std::make_shared<Answer>();
  HttpTask task = httpClient().send(std::move(request), [answer](Result<Response> outcome) {
    std::lock_guard lock(answer->mutex);
    ++answer->calls;
    // Has to be asked inside the completion; afterwards nothing tells which queue it ran on.
    answer->onMain = platform::mainQueue().isCurrent();
    answer->outcome.emplace(std::move(outcome));
  });
  return {task, answer};
}

// Compares names exactly, case included, and keeps repeated headers in the order they came.
std::vector<std::string> valuesOf(const platform::http::Headers& headers, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (k == name) out.push_back(v);
  return out;
}

// The position of the first header with this name and value; npos when absent.
size_t positionOf(const Headers& headers, const std::string& name, const std::string& value) {
  for (size_t i = 0; i < headers.size(); ++i)
    if (headers[i].first == name && headers[i].second == value) return i;
  return std::string::npos;
}

}  // namespace

// The body limit and the site are put in place before relaunch(), so what starts again finds both.
void HttpClientContract::SetUp() {
  ContractTest::SetUp();
  // A failed ASSERT in the base SetUp returns only from that function, so this one has to stop by
  // itself.
  if (HasFatalFailure()) return;
  backend().options().httpBodyLimit = kHttpBodyLimit;
  backend().prepareHttpSite();
  relaunch();
}

namespace {

TEST_P(HttpClientContract, AGetReadsStatusHeadersInOrderAndTheBody) {
  Request request = get(backend().httpURL("/http/hello"));
  // X-First stands on both sides of X-Second on purpose: a client that merged repeated names, or
  // grouped them, would break the order 1, 2, 3 checked below.
  request.headers = {{"X-First", "1"}, {"X-Second", "2"}, {"X-First", "3"}};
  Sent sent = send(request);
  ASSERT_TRUE(backend().pumpUntil([&] { return sent.answer->count() > 0; }));
  ASSERT_TRUE(sent.answer->outcome->ok()) << sent.answer->outcome->error().describe();
  const Response& response = sent.answer->outcome->value();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hello");
  EXPECT_EQ(valuesOf(response.headers, "X-Reply"), (std::vector<std::string>{"one", "two"}));
  // With two X-Reply values, the lookup by name answers the first.
  EXPECT_EQ(response.header("x-reply"), "one") << "header names compare without case";

  const auto seen = backend().httpSeen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/http/hello");
  const size_t first = positionOf(seen[0].headers, "X-First", "1");
  const size_t second = positionOf(seen[0].headers, "X-Second", "2");
  const size_t third = positionOf(seen[0].headers, "X-First", "3");
  // Checking third alone is enough. A missing X-First: 1 or X-Second: 2 gives npos, the largest
  // size_t, and then one of the two comparisons below fails.
  ASSERT_NE(third, std::string::npos) << "a repeated header is sent twice";
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

TEST_P(HttpClientContract, APostSendsItsBodyBytesAsTheyAre) {
  Request request = get(backend().httpURL("/http/echo"));
  request.method = "POST";
  request.headers = {{"Content-Type", "application/octet-stream"}};
  // The length is given because the bytes include a NUL: a, NUL, b, 0xff, CR, LF make 6. Built
  // from the bare literal, the string would end after "a".
  request.body = std::string("a\0b\xff\r\n", 6);
  Sent sent = send(request);
  ASSERT_TRUE(backend().pumpUntil([&] { return sent.answer->count() > 0; }));
  ASSERT_TRUE(sent.answer->outcome->ok()) << sent.answer->outcome->error().describe();
  EXPECT_EQ(sent.answer->outcome->value().status, 201);
  EXPECT_EQ(sent.answer->outcome->value().body, "created");
  const auto seen = backend().httpSeen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, request.body);
  EXPECT_EQ(seen[0].value("Content-Type"), "application/octet-stream");
}

TEST_P(HttpClientContract, AnyStatusIsAResponseAndABodyUpToTheLimitIsRead) {
  // A 404 still arrives as a value with its body, not as an error. The second row is exactly
  // kHttpBodyLimit bytes long, so the limit itself is allowed and only a longer body fails.
  struct Case {
    const char* path;
    int status;
    size_t bodySize;
  } cases[] = {{"/http/missing", 404, 7}, {"/http/exact", 200, kHttpBodyLimit}};
  for (const auto& c : cases) {
    Sent sent = send(get(backend().httpURL(c.path)));
    ASSERT_TRUE(backend().pumpUntil([&] { return sent.answer->count() > 0; })) << c.path;
    ASSERT_TRUE(sent.answer->outcome->ok()) << c.path << ": " << sent.answer->outcome->error().describe();
    EXPECT_EQ(sent.answer->outcome->value().status, c.status) << c.path;
    EXPECT_EQ(sent.answer->outcome->value().body.size(), c.bodySize) << c.path;
  }
}

// Answers from outside that must end as errors, never as a response.
TEST_P(HttpClientContract, TransportFailuresAreURLErrors) {
  struct Case {
    std::string what;
    URL url;
    // Short only for the row that is meant to time out; the others get 10 s, so that their own
    // error comes first.
    double timeoutSeconds;
    int code;
  };
  // The limit has two rows because there are two ways past it: a length declared up front, and a
  // body that simply keeps coming.
  std::vector<Case> cases = {
      {"no answer in time", backend().httpURL("/http/stall"), 0.5, url_error::TimedOut},
      {"nothing listens", backend().refusedHttpURL(), 10, url_error::CannotConnectToHost},
      {"a declared length past the limit", backend().httpURL("/http/big"), 10, url_error::DataLengthExceedsMaximum},
      {"a body that never ends", backend().httpURL("/http/endless"), 10, url_error::DataLengthExceedsMaximum},
      {"not http", *URL::parse("ftp://127.0.0.1/http/hello"), 10, url_error::UnsupportedURL},
  };
  // The order matters: index 0 is the site whose certificate is not pinned, index 1 the one that
  // shows the pinned certificate under another host.
  const auto untrusted = backend().untrustedHttpURLs();
  cases.push_back({"a certificate that is not pinned", untrusted.at(0), 10, url_error::ServerCertificateUntrusted});
  cases.push_back(
      {"the pinned certificate for another host", untrusted.at(1), 10, url_error::ServerCertificateUntrusted});
  for (const auto& c : cases) {
    Request request = get(c.url);
    request.timeoutSeconds = c.timeoutSeconds;
    Sent sent = send(request);
    // 20 s is longer than the longest request time-out of 10 s, so a request that wrongly runs
    // into its time-out is reported as a wrong code, not as a missing answer.
    ASSERT_TRUE(backend().pumpUntil([&] { return sent.answer->count() > 0; }, 20s)) << c.what;
    ASSERT_FALSE(sent.answer->outcome->ok()) << c.what << ": status " << sent.answer->outcome->value().status;
    const auto& error = sent.answer->outcome->error();
    EXPECT_TRUE(error.is(ErrorDomain::URLLoading, c.code)) << c.what << ": " << error.describe();
  }
}

TEST_P(HttpClientContract, TheAnswerRunsOnTheQueueTheCallerChose) {
  for (AnswerQueue queue : {AnswerQueue::Background, AnswerQueue::Main}) {
    Request request = get(backend().httpURL("/http/hello"));
    request.answerQueue = queue;
    Sent sent = send(request);
    ASSERT_TRUE(backend().pumpUntil([&] { return sent.answer->count() > 0; }));
    std::lock_guard lock(sent.answer->mutex);
    EXPECT_EQ(sent.answer->onMain, queue == AnswerQueue::Main);
    EXPECT_TRUE(sent.answer->outcome->ok());
  }
}

TEST_P(HttpClientContract, TheCompletionRunsOnceAndNeverInsideSend) {
  Sent answered = send(get(backend().httpURL("/http/hello")));
  // The scheme alone rules this address out, with no network work, which makes it the likeliest
  // case to be answered inside send().
  Sent refused = send(get(*URL::parse("ftp://127.0.0.1/")));
  EXPECT_EQ(answered.answer->count(), 0);
  EXPECT_EQ(refused.answer->count(), 0) << "even an address refused at once is answered later";
  ASSERT_TRUE(backend().pumpUntil([&] { return answered.answer->count() > 0 && refused.answer->count() > 0; }));
  EXPECT_TRUE(answered.task.finished());
  answered.task.cancel();  // too late: changes nothing
  // Gives a second completion, from the late cancel or otherwise, time to show up before the
  // counts are read.
  backend().pumpFor(300ms);
  EXPECT_EQ(answered.answer->count(), 1);
  EXPECT_EQ(refused.answer->count(), 1);
  EXPECT_TRUE(answered.answer->outcome->ok());
}

TEST_P(HttpClientContract, CancellingAnswersCancelledOnceAndLater) {
  Request request = get(backend().httpURL("/http/stall"));
  request.timeoutSeconds = 0.2;  // a time-out that would answer again if cancelling did not stop the work
  Sent sent = send(request);
  // Long enough for the request to get under way, yet well short of its 200 ms time-out, so the
  // task must still be unfinished.
  backend().pumpFor(50ms);
  EXPECT_FALSE(sent.task.finished());
  sent.task.cancel();
  // The task counts as finished as soon as it is cancelled, before its completion has been
  // delivered.
  EXPECT_TRUE(sent.task.finished());
  EXPECT_EQ(sent.answer->count(), 0) << "cancel never runs the completion inline";
  // Cancelling again must not bring a second answer; the count of 1 below covers this too.
  sent.task.cancel();
  ASSERT_TRUE(backend().pumpUntil([&] { return sent.answer->count() > 0; }));
  // Outlasts the 0.2 s time-out, so an answer from a timer left running would raise the count to
  // 2.
  backend().pumpFor(500ms);
  EXPECT_EQ(sent.answer->count(), 1);
  ASSERT_FALSE(sent.answer->outcome->ok());
  EXPECT_TRUE(sent.answer->outcome->error().is(ErrorDomain::URLLoading, url_error::Cancelled))
      << sent.answer->outcome->error().describe();
}

Cookie cookie(std::string name, std::string domain, std::string path = "/") {
  Cookie c;
  c.name = std::move(name);
  // Reads c.name because the parameter has already been moved from. A cookie named "flavour" gets
  // the value "v-flavour".
  c.value = "v-" + c.name;
  c.domain = std::move(domain);
  c.path = std::move(path);
  // A day ahead on the platform's clock, so the cookie stays valid through the test unless the
  // test changes the expiry.
  c.expires = platform::clock().now() + std::chrono::hours(24);
  return c;
}

// Sorted, so that callers compare which cookies apply and not the order the storage gives them in.
// The URL must parse, as the result is dereferenced unchecked.
std::vector<std::string> namesFor(const std::string& url) {
  std::vector<std::string> names;
  for (const auto& c : httpClient().cookieStorage().cookiesForURL(*URL::parse(url))) names.push_back(c.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(HttpClientContract, CookiesApplyByDomainPathAndScheme) {
  auto& storage = httpClient().cookieStorage();
  Cookie secure = cookie("secure", "shop.example.test");
  secure.secure = true;
  for (const Cookie& c : {cookie("host", "shop.example.test"), cookie("wide", ".example.test"),
                          cookie("deep", "shop.example.test", "/cart"), secure})
    ASSERT_TRUE(storage.setCookie(c).ok()) << c.name;
  // A domain without a leading dot matches that host alone; ".example.test" matches example.test
  // and the hosts below it, but not badexample.test. The path /cart covers /cart and /cart/items
  // but not /cartoon, and a secure cookie is left out over http.
  struct Case {
    const char* url;
    std::vector<std::string> names;
  } cases[] = {
      {"https://shop.example.test/", {"host", "secure", "wide"}},
      {"http://shop.example.test/", {"host", "wide"}},
      {"https://shop.example.test/cart", {"deep", "host", "secure", "wide"}},
      {"https://shop.example.test/cart/items", {"deep", "host", "secure", "wide"}},
      {"https://shop.example.test/cartoon", {"host", "secure", "wide"}},
      {"https://example.test/", {"wide"}},
      {"https://deeper.shop.example.test/", {"wide"}},
      {"https://badexample.test/", {}},
      {"https://shop.example.testing/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(namesFor(c.url), c.names) << c.url;
}

TEST_P(HttpClientContract, ACookieIsReplacedByItsNameDomainAndPathAndDeletedByAPastExpiry) {
  auto& storage = httpClient().cookieStorage();
  Cookie first = cookie("token", "shop.example.test");
  ASSERT_TRUE(storage.setCookie(first).ok());
  Cookie second = first;
  second.value = "newer";
  ASSERT_TRUE(storage.setCookie(second).ok());
  // Same name and domain but another path, so it is stored beside the first: two cookies in all,
  // of which only one applies to "/".
  ASSERT_TRUE(storage.setCookie(cookie("token", "shop.example.test", "/other")).ok());
  auto now = storage.cookiesForURL(*URL::parse("https://shop.example.test/"));
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].value, "newer");
  EXPECT_EQ(storage.allCookies().size(), 2u);

  // Name, domain and path pick the cookie to delete; the value plays no part, as "newer" is stored
  // by now. The /other cookie stays, taking the total from 2 to 1.
  Cookie gone = first;
  gone.expires = platform::clock().now() - std::chrono::hours(1);
  ASSERT_TRUE(storage.setCookie(gone).ok());
  EXPECT_TRUE(storage.cookiesForURL(*URL::parse("https://shop.example.test/")).empty());
  EXPECT_EQ(storage.allCookies().size(), 1u);

  // A cookie without a name or without a domain is refused, and the refusal leaves the stored ones
  // as they were.
  Cookie nameless = cookie("", "shop.example.test"), homeless = cookie("lost", "");
  EXPECT_FALSE(storage.setCookie(nameless).ok());
  EXPECT_FALSE(storage.setCookie(homeless).ok());
  EXPECT_EQ(storage.allCookies().size(), 1u);
}

TEST_P(HttpClientContract, StoredCookiesGoWithRequestsToTheirHost) {
  const URL site = backend().httpURL("/http/hello");
  ASSERT_TRUE(httpClient().cookieStorage().setCookie(cookie("flavour", site.host())).ok());
  ASSERT_TRUE(httpClient().cookieStorage().setCookie(cookie("elsewhere", "shop.example.test")).ok());
  Sent sent = send(get(site));
  ASSERT_TRUE(backend().pumpUntil([&] { return sent.answer->count() > 0; }));
  const auto seen = backend().httpSeen();
  ASSERT_EQ(seen.size(), 1u);
  // Compares the whole header, so it also shows that the cookie of the other host was not sent.
  EXPECT_EQ(seen[0].value("Cookie"), "flavour=v-flavour");
}

}  // namespace
}  // namespace contract
