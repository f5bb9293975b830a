// The contract suites against the headless backend: virtual time, the
// scripted web engine's record as "what the server saw".
#include "ContractBackend.h"
#include "platform/headless/HeadlessApp.h"
#include "platform/posix/FileKeychainItemStore.h"

namespace contract {
namespace {

using platform::headless::HeadlessApp;
using platform::headless::ScriptedWebEngine;

ScriptedWebEngine& scripted(platform::web::WebView& view) { return static_cast<ScriptedWebEngine&>(view.engine()); }

class HeadlessBackend : public ContractBackend {
 public:
  bool start() override {
    app_ = std::make_unique<HeadlessApp>(options_);
    return app_->install().ok();
  }
  void stop() override { app_.reset(); }

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    app_->runUntilIdle();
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
    scripted(view).failNextLoad(platform::Error::url(platform::url_error::CannotConnectToHost, "Could not connect to 127.0.0.1: Connection refused"), false);
    return *platform::URL::parse("http://127.0.0.1:9/");
  }

  std::vector<SeenRequest> seen() override {
    std::vector<SeenRequest> out;
    for (auto* engine : app_->webEngines())
      for (const auto& r : engine->requests()) out.push_back({r.url.path(), r.headers});
    return out;
  }

  void pageConfirms(platform::web::WebView& view, const std::string& message,
                    std::function<void(bool)> pageSaw) override {
    scripted(view).confirm(message, std::move(pageSaw));
  }

  void pageFinished(platform::web::WebView& view, const platform::URL& url) override {
    const Page* page = pageAt(url.path());
    if (page && page->navigatesTo)
      scripted(view).navigate(pageURL(page->navigatesTo).absoluteString(), platform::web::NavigationType::Other);
  }

 private:
  static constexpr const char* kOrigin = "http://127.0.0.1:8080";
  std::unique_ptr<HeadlessApp> app_;
};

}  // namespace

MEROVA_INSTANTIATE_CONTRACTS(headless, [] { return std::unique_ptr<ContractBackend>(new HeadlessBackend); });

}  // namespace contract
