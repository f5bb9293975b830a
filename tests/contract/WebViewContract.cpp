// The web view: a load with the shell's headers, the order of its
// navigation events, cancelled decisions, the page's own navigations and
// a load that fails before commit.
#include "ContractBackend.h"
#include "platform/Platform.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;
using web::NavigationActionPolicy;

const std::pair<const char*, const char*> kShellHeaders[] = {
    {"isAppConnect", "Y"}, {"lastAppVersion", "100"}, {"osName", "ios"}};

// Records what the web view reports, one line per event.
class Recorder : public web::NavigationDelegate {
 public:
  explicit Recorder(ContractBackend& backend) : backend_(backend) {}

  std::function<bool(const URL&)> allow = [](const URL&) { return true; };
  std::vector<std::string> events;
  std::vector<web::NavigationAction> actions;
  std::vector<std::optional<URL>> addressAtStart;
  std::vector<Error> failures;

  bool saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

  void decidePolicyForNavigationAction(web::WebView&, const web::NavigationAction& action,
                                       web::DecisionHandler decide) override {
    const bool ok = allow(action.request.url);
    actions.push_back(action);
    events.push_back("decide " + action.request.url.path() + (ok ? "" : " cancel"));
    decide(ok ? NavigationActionPolicy::Allow : NavigationActionPolicy::Cancel);
  }
  void didStartProvisionalNavigation(web::WebView& view, const web::Navigation&) override {
    events.push_back("started");
    addressAtStart.push_back(view.url());
  }
  void didCommitNavigation(web::WebView&, const web::Navigation&) override { events.push_back("committed"); }
  void didFinishNavigation(web::WebView& view, const web::Navigation&) override {
    auto url = view.url();
    events.push_back("finished " + (url ? url->path() : "?"));
    if (url) backend_.pageFinished(view, *url);
  }
  void didFailNavigation(web::WebView&, const web::Navigation&, const Error& e) override {
    events.push_back("failed");
    failures.push_back(e);
  }
  void didFailProvisionalNavigation(web::WebView&, const web::Navigation&, const Error& e) override {
    events.push_back("failedProvisional");
    failures.push_back(e);
  }

 private:
  ContractBackend& backend_;
};

class WebViewFixture {
 public:
  explicit WebViewFixture(ContractBackend& backend) : recorder(backend) {
    window = std::make_shared<ui::Window>(device().screenBounds());
    view = std::make_shared<web::WebView>(window->bounds(), web::WebViewConfiguration{});
    view->setNavigationDelegate(&recorder);
    window->addSubview(view);
    window->makeKeyAndVisible();
  }
  ~WebViewFixture() { view->setNavigationDelegate(nullptr); }

  Recorder recorder;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<web::WebView> view;
};

web::URLRequest shellRequest(const URL& url) {
  web::URLRequest request(url);
  for (const auto& [name, value] : kShellHeaders) request.addValue(value, name);
  return request;
}

TEST_P(WebViewContract, AShellLoadCarriesEachHeaderOnceAndReportsEveryStepInOrder) {
  WebViewFixture f(backend());
  const URL first = backend().pageURL("/first");
  f.view->load(shellRequest(first));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /first"); })) << testing::PrintToString(f.recorder.events);

  EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"decide /first", "started", "committed", "finished /first"}));
  ASSERT_EQ(f.recorder.actions.size(), 1u);
  EXPECT_EQ(f.recorder.actions[0].request.url, first);
  EXPECT_EQ(f.recorder.actions[0].navigationType, web::NavigationType::Other);
  ASSERT_TRUE(f.recorder.actions[0].targetFrame);
  EXPECT_TRUE(f.recorder.actions[0].targetFrame->isMainFrame);
  EXPECT_EQ(f.recorder.addressAtStart, (std::vector<std::optional<URL>>{first}));
  EXPECT_EQ(f.view->url(), first);
  EXPECT_FALSE(f.view->isLoading());

  const auto seen = backend().seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/first");
  for (const auto& [name, value] : kShellHeaders) {
    EXPECT_EQ(seen[0].count(name), 1u) << name;
    EXPECT_EQ(seen[0].value(name), value) << name;
  }
}

TEST_P(WebViewContract, ACancelledDecisionLoadsNothing) {
  WebViewFixture f(backend());
  f.recorder.allow = [](const URL& url) { return url.path() != "/blocked"; };
  f.view->load(shellRequest(backend().pageURL("/blocked")));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("decide /blocked cancel"); }));
  // What follows shows that the cancelled load never went anywhere.
  f.view->load(shellRequest(backend().pageURL("/after")));
  ASSERT_TRUE(backend().pumpUntil([&] { return f.recorder.saw("finished /after"); })) << testing::PrintToString(f.recorder.events);

  EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"decide /blocked cancel", "decide /after", "started",
                                                         "committed", "finished /after"}));
  const auto seen = backend().seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/after");
}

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
  ASSERT_TRUE(byScript.targetFrame);
  EXPECT_TRUE(byScript.targetFrame->isMainFrame);
  // During the page's own load the view already shows where it goes.
  ASSERT_EQ(f.recorder.addressAtStart.size(), 2u);
  EXPECT_EQ(f.recorder.addressAtStart[1], backend().pageURL("/second"));

  const auto seen = backend().seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/script-nav");
  EXPECT_EQ(seen[1].path, "/second");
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

  EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"decide /", "started", "failedProvisional"}));
  ASSERT_EQ(f.recorder.failures.size(), 1u);
  EXPECT_TRUE(f.recorder.failures[0].is(platform::ErrorDomain::URLLoading, platform::url_error::CannotConnectToHost)) << f.recorder.failures[0].message;
  EXPECT_FALSE(f.view->isLoading());
  EXPECT_EQ(f.view->url(), nowhere);
  EXPECT_TRUE(backend().seen().empty());
}

}  // namespace
}  // namespace contract
