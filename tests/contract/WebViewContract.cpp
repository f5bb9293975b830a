// The web view: a load with the shell's headers, the order of its
// navigation events, cancelled decisions, the page's own navigations, a
// load that fails before commit, the committed address kept apart from the
// one under way, completions that run once, and a web view dropped with
// work pending.
#include "ContractBackend.h"
#include "platform/Platform.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;
using web::NavigationActionPolicy;

// Used both to build the requests and to check what the server received, so the two cannot drift
// apart.
const std::pair<const char*, const char*> kShellHeaders[] = {
    {"isAppConnect", "Y"}, {"lastAppVersion", "100"}, {"osName", "ios"}};

// Records what the web view reports, one line per event.
class Recorder : public web::NavigationDelegate {
 public:
  explicit Recorder(ContractBackend& backend) : backend_(backend) {}

  // Answers each policy question from the address alone. Tests replace it to cancel particular
  // paths.
  std::function<bool(const URL&)> allow = [](const URL&) { return true; };
  std::vector<std::string> events;
  std::vector<web::NavigationAction> actions;
  // Taken inside the callbacks, because the view's addresses move on afterwards. The first two
  // gain one entry per started navigation, the last one per provisional failure.
  std::vector<std::optional<URL>> addressAtStart, committedAtStart, provisionalAtFailure;
  std::vector<Error> failures;
  // Runs after the start has been recorded, so a test can act at that moment and still find the
  // event in the list.
  std::function<void()> onStarted;

  bool saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

  // The event is recorded before decide is called, so it stays ahead of whatever the web view
  // reports in answer, even from within that call. A refused path gets a suffix: "/blocked"
  // becomes "decide /blocked cancel".
  void decidePolicyForNavigationAction(web::WebView&, const web::NavigationAction& action,
                                       web::DecisionHandler decide) override {
    const bool ok = allow(action.request.url);
    actions.push_back(action);
    events.push_back("decide " + action.request.url.path() + (ok ? "" : " cancel"));
    decide(ok ? web::Decision::allow("test") : web::Decision::cancel("test"));
  }
  void didStartProvisionalNavigation(web::WebView& view, const web::Navigation&) override {
    events.push_back("started");
    addressAtStart.push_back(view.provisionalURL());
    committedAtStart.push_back(view.url());
    if (onStarted) onStarted();
  }
  void didCommitNavigation(web::WebView&, const web::Navigation&) override { events.push_back("committed"); }
  // The view has one navigation delegate, this recorder, so the backend learns of finished pages
  // through here.
  void didFinishNavigation(web::WebView& view, const web::Navigation&) override {
    auto url = view.url();
    events.push_back("finished " + (url ? url->path() : "?"));
    if (url) backend_.pageFinished(view, *url);
  }
  void didFailNavigation(web::WebView&, const web::Navigation&, const Error& e) override {
    events.push_back("failed");
    failures.push_back(e);
  }
  // provisionalURL has to be read during the callback: the tests expect it to be empty once the
  // failure has been handled.
  void didFailProvisionalNavigation(web::WebView& view, const web::Navigation&, const Error& e) override {
    events.push_back("failedProvisional");
    provisionalAtFailure.push_back(view.provisionalURL());
    failures.push_back(e);
  }

 private:
  ContractBackend& backend_;
};

class WebViewFixture {
 public:
  explicit WebViewFixture(ContractBackend& backend, const web::WebViewConfiguration& configuration = {})
      : recorder(backend) {
    window = std::make_shared<ui::Window>(device().screenBounds());
    view = std::make_shared<web::WebView>(window->bounds(), configuration);
    view->setNavigationDelegate(&recorder);
    window->addSubview(view);
    window->makeKeyAndVisible();
  }
  ~WebViewFixture() {
    if (view) view->setNavigationDelegate(nullptr);
  }

  Recorder recorder;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<web::WebView> view;
};

web::URLRequest shellRequest(const URL& url) {
  web::URLRequest request(url);
  // addValue takes the value first and the name second.
  for (const auto& [name, value] : kShellHeaders) request.addValue(value, name);
  return request;
}

TEST_P(WebViewContract, AShellLoadCarriesEachHeaderOnceAndReportsEveryStepInOrder) {
  WebViewFixture f(backend());
  const URL first = backend().pageURL("/first");
  f.view->load(shellRequest(first));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /first"); })) << testing::PrintToString(f.recorder.events);

  // The whole list is compared, so a repeated or additional event fails as well as a missing one.
  EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"decide /first", "started", "committed", "finished /first"}));
  ASSERT_EQ(f.recorder.actions.size(), 1u);
  EXPECT_EQ(f.recorder.actions[0].request.url, first);
  EXPECT_EQ(f.recorder.actions[0].navigationType, web::NavigationType::Other);
  EXPECT_EQ(f.recorder.actions[0].targetFrame, web::Frame::Main);
  // Under way, the load has its address; nothing is committed yet.
  EXPECT_EQ(f.recorder.addressAtStart, (std::vector<std::optional<URL>>{first}));
  EXPECT_EQ(f.recorder.committedAtStart, (std::vector<std::optional<URL>>{std::nullopt}));
  // After the commit the address has moved from provisionalURL to url.
  EXPECT_EQ(f.view->url(), first);
  EXPECT_EQ(f.view->provisionalURL(), std::nullopt);
  EXPECT_FALSE(f.view->isLoading());

  const auto seen = backend().seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/first");
  // Counted as well as compared, since a header sent twice could still show the right value.
  for (const auto& [name, value] : kShellHeaders) {
    EXPECT_EQ(seen[0].count(name), 1u) << name;
    EXPECT_EQ(seen[0].value(name), value) << name;
  }
}

TEST_P(WebViewContract, ACancelledDecisionLoadsNothing) {
  WebViewFixture f(backend());
  // Refuses a single path, so the load of /after below passes the same policy.
  f.recorder.allow = [](const URL& url) { return url.path() != "/blocked"; };
  f.view->load(shellRequest(backend().pageURL("/blocked")));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("decide /blocked cancel"); }));
  // What follows shows that the cancelled load never went anywhere.
  f.view->load(shellRequest(backend().pageURL("/after")));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /after"); })) << testing::PrintToString(f.recorder.events);

  EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"decide /blocked cancel", "decide /after", "started",
                                                         "committed", "finished /after"}));
  const auto seen = backend().seen();
  // One request for two loads: the cancelled one produced no "started" event and did not reach the
  // server.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/after");
}

// The first page navigates on by itself. Waiting for the second page to finish covers both
// navigations, each of which has to go through the policy and report its own full set of events.
TEST_P(WebViewContract, APageInitiatedNavigationPassesThePolicyWithoutTheShellHeaders) {
  WebViewFixture f(backend());
  f.view->load(shellRequest(backend().pageURL("/script-nav")));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /second"); })) << testing::PrintToString(f.recorder.events);

  EXPECT_EQ(f.recorder.events,
            (std::vector<std::string>{"decide /script-nav", "started", "committed", "finished /script-nav",
                                      "decide /second", "started", "committed", "finished /second"}));
  ASSERT_EQ(f.recorder.actions.size(), 2u);
  const auto& byScript = f.recorder.actions[1];
  EXPECT_EQ(byScript.request.url, backend().pageURL("/second"));
  EXPECT_EQ(byScript.navigationType, web::NavigationType::Other);
  // An engine that cannot tell the frame says so; it never claims another one.
  EXPECT_TRUE(byScript.targetFrame == web::Frame::Main || byScript.targetFrame == web::Frame::Unknown)
      << web::name(byScript.targetFrame);
  // During the page's own load the load under way has where it goes; the committed page stays.
  ASSERT_EQ(f.recorder.addressAtStart.size(), 2u);
  EXPECT_EQ(f.recorder.addressAtStart[1], backend().pageURL("/second"));
  // When the second navigation starts, provisionalURL is already /second while url is still
  // /script-nav.
  EXPECT_EQ(f.recorder.committedAtStart[1], backend().pageURL("/script-nav"));

  const auto seen = backend().seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/script-nav");
  EXPECT_EQ(seen[1].path, "/second");
  // The headers belong to the request given to load and not to the view: each is counted once on
  // /script-nav and not at all on /second.
  for (const auto& [name, value] : kShellHeaders) {
    EXPECT_EQ(seen[0].count(name), 1u) << name;
    EXPECT_EQ(seen[1].count(name), 0u) << name;
  }
}

TEST_P(WebViewContract, AnUnreachableAddressFailsBeforeCommit) {
  WebViewFixture f(backend());
  const URL nowhere = backend().unreachableURL(*f.view);
  f.view->load(shellRequest(nowhere));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("failedProvisional"); })) << testing::PrintToString(f.recorder.events);
  // Nothing else may follow the failure.
  backend().pumpFor(200ms);

  // The load counts as started although no connection is made. The failure then ends it, with
  // neither a commit nor a finish.
  EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"decide /", "started", "failedProvisional"}));
  ASSERT_EQ(f.recorder.failures.size(), 1u);
  EXPECT_TRUE(f.recorder.failures[0].is(platform::ErrorDomain::URLLoading, platform::url_error::CannotConnectToHost)) << f.recorder.failures[0].message;
  EXPECT_FALSE(f.view->isLoading());
  // It had its address while it was reported; nothing was ever committed.
  EXPECT_EQ(f.recorder.provisionalAtFailure, (std::vector<std::optional<URL>>{nowhere}));
  EXPECT_EQ(f.view->url(), std::nullopt);
  EXPECT_EQ(f.view->provisionalURL(), std::nullopt);
  EXPECT_TRUE(backend().seen().empty());
}

// Loads a good page first, so that there is a committed address which the failed load could
// wrongly replace or clear.
TEST_P(WebViewContract, AFailedLoadLeavesTheCommittedPageAsTheAddress) {
  WebViewFixture f(backend());
  const URL first = backend().pageURL("/first");
  f.view->load(shellRequest(first));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /first"); }));
  f.view->load(shellRequest(backend().unreachableURL(*f.view)));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("failedProvisional"); }));
  // Leaves time for a late change of address before the checks.
  backend().pumpFor(100ms);
  EXPECT_EQ(f.view->url(), first);
  EXPECT_EQ(f.view->provisionalURL(), std::nullopt);
}

// Answers confirms as told: once, twice, or never (keeping or dropping the completion).
class ConfirmAnswers : public web::UIDelegate {
 public:
  // Twice calls the completion with true and then with false. Drop lets it go out of scope
  // uncalled. Keep moves it into kept, where it outlives the callback.
  enum class How { Twice, Drop, Keep } how = How::Twice;
  // Filled by Keep alone; a test takes a non-null value as the sign that the dialog is open.
  std::function<void(bool)> kept;
  int asked = 0;
  void runJavaScriptConfirmPanel(web::WebView&, const std::string&, const web::FrameInfo&,
                                 std::function<void(bool)> done) override {
    ++asked;
    switch (how) {
      case How::Twice:
        done(true);
        done(false);
        return;
      case How::Drop: return;
      case How::Keep: kept = std::move(done); return;
    }
  }
};

TEST_P(WebViewContract, ADialogAnsweredTwiceTakesTheFirstAnswerAndADroppedOneSaysFalse) {
  WebViewFixture f(backend());
  ConfirmAnswers answers;
  f.view->setUIDelegate(&answers);
  f.view->load(shellRequest(backend().pageURL("/first")));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /first"); }));

  for (auto how : {ConfirmAnswers::How::Twice, ConfirmAnswers::How::Drop}) {
    answers.how = how;
    std::vector<bool> saw;
    backend().pageConfirms(*f.view, "sure?", [&](bool ok) { saw.push_back(ok); });
    ASSERT_TRUE(backend().pumpUntil([&] { return !saw.empty(); }));
    // Time for a second answer to arrive, which would make saw two entries long.
    backend().pumpFor(50ms);
    // A vector of one element: {true} for Twice, the first of its two answers, and {false} for
    // Drop.
    EXPECT_EQ(saw, std::vector<bool>{how == ConfirmAnswers::How::Twice}) << static_cast<int>(how);
  }
  EXPECT_EQ(answers.asked, 2);
  // answers is declared after f and so destroyed before it; the view must not be left pointing at
  // it.
  f.view->setUIDelegate(nullptr);
}

// Answers each alert at once, keeping its text and the frame that raised it.
class AlertFrames : public web::UIDelegate {
 public:
  std::vector<std::pair<std::string, web::FrameInfo>> seen;
  void runJavaScriptAlertPanel(web::WebView&, const std::string& message, const web::FrameInfo& frame,
                               std::function<void()> done) override {
    seen.emplace_back(message, frame);
    done();
  }
};

std::string describe(const web::FrameInfo& f) { return web::name(f.frame) + " " + (f.origin ? f.origin->text() : "(none)"); }

TEST_P(WebViewContract, ADialogSaysWhichFrameRaisedItAndTheOriginOfThatFramesDocument) {
  WebViewFixture f(backend());
  AlertFrames alerts;
  f.view->setUIDelegate(&alerts);
  const URL page = backend().framedPageURL();
  f.view->load(shellRequest(page));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /frames"); })) << testing::PrintToString(f.recorder.events);

  const Origin site = *page.origin(), foreign = backend().foreignFrameOrigin();
  const struct {
    DialogSource source;
    const char* message;
    web::FrameInfo expected;
  } cases[] = {
      {DialogSource::MainDocument, "from the page", {web::Frame::Main, site}},
      {DialogSource::SameOriginFrame, "from the site's own frame", {web::Frame::Sub, site}},
      {DialogSource::ForeignFrame, "from the foreign frame", {web::Frame::Sub, foreign}},
      // An about:blank document inherits its maker's origin; its address shows none.
      {DialogSource::BlankFrameInForeignFrame, "from a blank frame", {web::Frame::Sub, std::nullopt}},
  };
  for (const auto& c : cases) {
    const size_t before = alerts.seen.size();
    backend().frameAlerts(*f.view, c.source, c.message);
    ASSERT_TRUE(backend().pumpUntil([&] { return alerts.seen.size() > before; })) << c.message;
    EXPECT_EQ(alerts.seen.back().first, c.message);
    EXPECT_EQ(alerts.seen.back().second, c.expected)
        << c.message << ": " << describe(alerts.seen.back().second) << ", not " << describe(c.expected);
  }
  f.view->setUIDelegate(nullptr);
}

// A navigation to a command scheme of the configuration says which frame it
// targets, and loads nothing, even when allowed: no load starts or fails,
// the address stays, and every frame keeps its document.
TEST_P(WebViewContract, ACommandSaysWhichFrameItTargetsAndLoadsNothing) {
  web::WebViewConfiguration configuration;
  configuration.commandSchemes = {"merovatest"};
  WebViewFixture f(backend(), configuration);
  AlertFrames alerts;
  f.view->setUIDelegate(&alerts);
  const URL page = backend().framedPageURL();
  f.view->load(shellRequest(page));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /frames"); })) << testing::PrintToString(f.recorder.events);
  const size_t before = f.recorder.events.size();

  const struct {
    DialogSource source;
    web::Frame frame;
  } cases[] = {
      {DialogSource::MainDocument, web::Frame::Main},
      {DialogSource::SameOriginFrame, web::Frame::Sub},
      {DialogSource::ForeignFrame, web::Frame::Sub},
      {DialogSource::BlankFrameInForeignFrame, web::Frame::Sub},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string address = "merovatest://go/" + std::to_string(n++);
    backend().frameNavigates(*f.view, c.source, address);
    auto asked = [&] {
      return !f.recorder.actions.empty() && f.recorder.actions.back().request.url.absoluteString() == address;
    };
    ASSERT_TRUE(backend().pumpUntil(asked)) << address << " " << testing::PrintToString(f.recorder.events);
    EXPECT_EQ(f.recorder.actions.back().targetFrame, c.frame) << address;
  }
  // The documents that navigated still answer. (WebKit then reports the
  // frame's address as one without an origin: safe, and not asserted.)
  const Origin site = *page.origin();
  backend().frameAlerts(*f.view, DialogSource::MainDocument, "still the page");
  backend().frameAlerts(*f.view, DialogSource::ForeignFrame, "still the frame");
  ASSERT_TRUE(backend().pumpUntil([&] { return alerts.seen.size() == 2; }));
  EXPECT_EQ(alerts.seen[0].second, (web::FrameInfo{web::Frame::Main, site})) << describe(alerts.seen[0].second);
  EXPECT_EQ(alerts.seen[1].second.frame, web::Frame::Sub) << describe(alerts.seen[1].second);
  for (size_t i = before; i < f.recorder.events.size(); ++i)
    EXPECT_TRUE(f.recorder.events[i].starts_with("decide ")) << f.recorder.events[i];
  EXPECT_EQ(f.view->url(), page);
  EXPECT_FALSE(f.view->provisionalURL());
  f.view->setUIDelegate(nullptr);
}

// Takes the web view out of its window and lets it go.
void drop(WebViewFixture& f) {
  // The delegates go first, so the teardown has nobody to report to.
  f.view->setNavigationDelegate(nullptr);
  f.view->setUIDelegate(nullptr);
  // The view was handed to the window as well as kept in the fixture, so both have to let go of
  // it.
  f.view->removeFromSuperview();
  f.view.reset();
}

TEST_P(WebViewContract, AWebViewDroppedWithALoadPendingReportsNothingMore) {
  WebViewFixture f(backend());
  bool dropped = false;
  // Dropped on the next turn after the load started, before it can commit.
  f.recorder.onStarted = [&] {
    // onStarted runs inside one of the view's own delegate calls. Posting lets that call return
    // before the view is released.
    mainQueue().post([&] {
      drop(f);
      dropped = true;
    });
  };
  f.view->load(shellRequest(backend().pageURL("/first")));
  ASSERT_TRUE(backend().pumpUntil([&] { return dropped; }));
  backend().pumpFor(300ms);
  // The list ends at "started": neither a commit nor a failure comes after the drop.
  EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"decide /first", "started"}));
}

TEST_P(WebViewContract, AWebViewDroppedWithAnEvaluationPendingAnswersItOnceAsCancelled) {
  WebViewFixture f(backend());
  f.view->load(shellRequest(backend().pageURL("/first")));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /first"); }));
  int calls = 0;
  std::optional<Error> error;
  // Starts as neither nullopt nor the script's result, so a nullopt at the end must have come from
  // the callback.
  OptionalValue value = Value("unset");
  f.view->evaluateJavaScript("1 + 1", [&](OptionalValue v, std::optional<Error> e) {
    ++calls;
    value = v;
    error = e;
  });
  // Nothing is pumped between the evaluation and the drop, so the test has given the result no
  // turn in which to arrive.
  drop(f);
  ASSERT_TRUE(backend().pumpUntil([&] { return calls > 0; }));
  // Waits on after the first call, so that a second one would be counted.
  backend().pumpFor(100ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(value, std::nullopt);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(ErrorDomain::URLLoading, url_error::Cancelled)) << error->describe();
}

TEST_P(WebViewContract, AWebViewDroppedWithADialogOpenTakesALateAnswerSafely) {
  WebViewFixture f(backend());
  ConfirmAnswers answers;
  answers.how = ConfirmAnswers::How::Keep;
  f.view->setUIDelegate(&answers);
  f.view->load(shellRequest(backend().pageURL("/first")));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /first"); }));
  // No result callback is passed; the test follows the dialog through answers.kept instead.
  backend().pageConfirms(*f.view, "still there?", {});
  ASSERT_TRUE(backend().pumpUntil([&] { return answers.kept != nullptr; }));
  // The completion stays behind in answers, so it outlives the view it belongs to.
  drop(f);
  backend().pumpFor(100ms);
  answers.kept(true);  // the page is gone; the answer must go nowhere, harmlessly
  // A completion dropped unanswered counts as false, so releasing this one after its answer also
  // checks that no second answer causes trouble.
  answers.kept = nullptr;
  backend().pumpFor(100ms);
  EXPECT_EQ(answers.asked, 1);
}

}  // namespace
}  // namespace contract
