// The contract suites against the headless backend: virtual time, the
// scripted web engine's record as "what the server saw".
#include "ContractBackend.h"
#include "platform/headless/app/HeadlessApp.h"
#include "platform/headless/ui/HeadlessScreen.h"
#include "platform/posix/FileKeychainItemStore.h"

namespace contract {
namespace {

using platform::headless::HeadlessApp;
using platform::headless::HeadlessScreen;
using platform::headless::ScriptedWebEngine;

// The cast is unchecked, so it holds only for a view whose engine is a ScriptedWebEngine.
ScriptedWebEngine& scripted(platform::web::WebView& view) { return static_cast<ScriptedWebEngine&>(view.engine()); }

// One HeadlessApp stands for the whole platform between start() and stop(). Methods that run the
// loop or read recorded requests go through app_, so they need start() first; those that only
// build a URL work at any time.
class HeadlessBackend : public ContractBackend {
 public:
  bool start() override {
    app_ = std::make_unique<HeadlessApp>(options_);
    if (!app_->install().ok()) return false;
    // The routes are added only here, so prepareHttpSite() has to come before start(). The flag
    // outlives stop(), and a second start() routes the site again on the new app.
    if (httpSite_) routeHttpSite(app_->httpRoutes());
    return true;
  }
  void stop() override { app_.reset(); }

  // Polls done() while stepping the virtual clock, so a long timeout costs no real waiting. The
  // condition is asked before the clock is compared: with a timeout of 3 ms it is tried at 0, 1, 2
  // and 3 ms, and with zero it is still tried once.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    app_->runUntilIdle();
    // Taken after the idle run, so virtual time spent there is not charged to the timeout.
    const auto limit = app_->virtualClock().elapsed() + timeout;
    bool ok = false;
    while (!(ok = done()) && app_->virtualClock().elapsed() < limit) app_->advance(1ms);
    return ok;
  }

  std::unique_ptr<platform::KeychainItemStore> openKeychain(const std::string& dir) override {
    return std::make_unique<platform::FileKeychainItemStore>(dir);
  }

  platform::URL pageURL(const std::string& path) override { return *platform::URL::parse(kOrigin + path); }

  platform::URL unreachableURL(platform::web::WebView& view) override {
    // The failure is set on this view's engine and not tied to the address returned, so the caller
    // should load that address next, in the same view.
    scripted(view).failNextLoad(platform::Error::url(platform::url_error::CannotConnectToHost, "Could not connect to 127.0.0.1: Connection refused"), false);
    return *platform::URL::parse("http://127.0.0.1:9/");
  }

  // Requests come grouped by engine, not in time order across engines. The method and body are
  // filled in as constants, not read from the record.
  std::vector<SeenRequest> seen() override {
    std::vector<SeenRequest> out;
    for (auto* engine : app_->webEngines())
      for (const auto& r : engine->requests()) out.push_back({r.url.path(), r.headers, "GET", ""});
    return out;
  }

  void prepareHttpSite() override { httpSite_ = true; }
  platform::URL httpURL(const std::string& path) override { return *platform::URL::parse(kSecureOrigin + path); }
  // One differs from the secure origin by port, the other by host name alone. routeHttpSite()
  // makes both fail, so an address added here is refused too.
  std::vector<platform::URL> untrustedHttpURLs() override {
    return {*platform::URL::parse(kForeignOrigin + std::string("/http/hello")),
            *platform::URL::parse(std::string("https://localhost:8443/http/hello"))};
  }
  platform::URL refusedHttpURL() override { return *platform::URL::parse("https://127.0.0.1:9/http/hello"); }
  std::vector<SeenRequest> httpSeen() override {
    std::vector<SeenRequest> out;
    for (const auto& r : app_->httpRoutes().requests())
      if (r.url.absoluteString().rfind(kSecureOrigin, 0) == 0)
        out.push_back({r.url.path(), r.headers, r.method, r.body});
    return out;
  }

  void pageConfirms(platform::web::WebView& view, const std::string& message,
                    std::function<void(bool)> pageSaw) override {
    scripted(view).confirm(message, std::move(pageSaw));
  }

  platform::URL framedPageURL() override { return pageURL("/frames"); }
  platform::Origin foreignFrameOrigin() override { return *platform::URL::parse(kFrameOrigin)->origin(); }
  void frameAlerts(platform::web::WebView& view, DialogSource source, const std::string& message) override {
    using platform::web::Frame;
    using platform::web::FrameInfo;
    switch (source) {
      case DialogSource::MainDocument: scripted(view).alert(message); return;
      case DialogSource::SameOriginFrame:
        scripted(view).alert(message, FrameInfo{Frame::Sub, pageURL("/").origin()});
        return;
      case DialogSource::ForeignFrame: scripted(view).alert(message, FrameInfo{Frame::Sub, foreignFrameOrigin()}); return;
      // A blank frame has no origin of its own to report, so it is passed as nullopt and not as
      // its parent's.
      case DialogSource::BlankFrameInForeignFrame: scripted(view).alert(message, FrameInfo{Frame::Sub, std::nullopt}); return;
    }
  }

  void frameNavigates(platform::web::WebView& view, DialogSource source, const std::string& address) override {
    using platform::web::Frame;
    // Only main or sub matters here; the three kinds of frame all navigate alike.
    scripted(view).navigate(address, platform::web::NavigationType::Other,
                            source == DialogSource::MainDocument ? Frame::Main : Frame::Sub);
  }

  // Plays the page's own redirect by hand. A path without a page, or a page that navigates
  // nowhere, does nothing.
  void pageFinished(platform::web::WebView& view, const platform::URL& url) override {
    const Page* page = pageAt(url.path());
    if (page && page->navigatesTo)
      scripted(view).navigate(pageURL(page->navigatesTo).absoluteString(), platform::web::NavigationType::Other);
  }

  std::optional<AlertOnScreen> alertOnScreen(platform::ui::Window& window) override {
    auto alert = HeadlessScreen(window).alert();
    if (!alert) return std::nullopt;
    // The last field is false for exactly two actions and true for any other number, such as one
    // or three.
    AlertOnScreen out{alert->title().value_or(""), alert->message().value_or(""), {}, alert->actions().size() != 2};
    // buttonOrder() gives indices into actions(), so the titles come out in that order, not in the
    // order the actions are stored.
    for (size_t i : alert->buttonOrder()) out.buttons.push_back(alert->actions()[i].title());
    return out;
  }
  bool tapAlertButton(platform::ui::Window& window, const std::string& title) override {
    return HeadlessScreen(window).tapAction(title);
  }
  bool pressKey(platform::ui::Window& window, platform::ui::AlertKey key) override {
    return HeadlessScreen(window).pressKey(key);
  }
  std::optional<std::string> toastOnScreen(platform::ui::Window& window) override {
    auto toasts = HeadlessScreen(window).toasts();
    if (toasts.empty()) return std::nullopt;
    return toasts.front().text;
  }

 private:
  static constexpr const char* kOrigin = "http://127.0.0.1:8080";
  static constexpr const char* kSecureOrigin = "https://127.0.0.1:8443";
  static constexpr const char* kForeignOrigin = "https://127.0.0.1:8444";
  static constexpr const char* kFrameOrigin = "http://127.0.0.1:8081";

  void routeHttpSite(platform::headless::RouteHttpClient& routes) {
    using platform::http::Response;
    auto at = [](const char* path) { return std::string(kSecureOrigin) + path; };
    // The repeated name is kept as two entries, so both values reach the client.
    routes.route("GET", at("/http/hello"), Response{200, {{"X-Reply", "one"}, {"X-Reply", "two"}}, "hello"});
    routes.route("POST", at("/http/echo"), Response{201, {}, "created"});
    routes.route("GET", at("/http/missing"), Response{404, {}, "missing"});
    // The 60 s are virtual, so a test can outlast them without really waiting.
    routes.route("GET", at("/http/stall"), Response{200, {}, "late"}, 60s);
    // This body is exactly at the limit and the next is one byte over, so the pair pins down the
    // boundary.
    routes.route("GET", at("/http/exact"), Response{200, {}, std::string(kHttpBodyLimit, 'x')});
    routes.route("GET", at("/http/big"), Response{200, {}, std::string(kHttpBodyLimit + 1, 'x')});
    routes.route("GET", at("/http/endless"), Response{200, {}, std::string(1024 * 1024, 'e')});
    routes.route("GET", at("/http/cookie"), Response{200, {}, "baked"});
    const auto untrusted = platform::Error::url(platform::url_error::ServerCertificateUntrusted, "untrusted");
    for (const auto& url : untrustedHttpURLs()) routes.fail("GET", url.absoluteString(), untrusted);
    routes.fail("GET", refusedHttpURL().absoluteString(),
                platform::Error::url(platform::url_error::CannotConnectToHost, "Connection refused"));
  }

  bool httpSite_ = false;
  std::unique_ptr<HeadlessApp> app_;
};

}  // namespace

// Each call makes a new backend, so no app or request record carries over from another.
MEROVA_INSTANTIATE_CONTRACTS(headless, [] { return std::unique_ptr<ContractBackend>(new HeadlessBackend); });

}  // namespace contract
