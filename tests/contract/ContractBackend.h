#pragma once
// One backend as the contract suites see it: the platform's services over
// folders of the test's own, a way to let the main queue run until
// something holds, and a small web site the web view can load.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/KeychainItemStore.h"
#include "platform/URL.h"
#include "platform/composition/PlatformOptions.h"
#include "platform/posix/TemporaryFolder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace contract {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The pages of the test site. A page may navigate itself on load
// (its script sets location.href).
struct Page {
  const char* path;
  const char* navigatesTo;  // nullptr: a still page
};
inline constexpr Page kPages[] = {
    {"/first", nullptr}, {"/second", nullptr}, {"/blocked", nullptr}, {"/after", nullptr}, {"/script-nav", "/second"}};
const Page* pageAt(const std::string& path);

// What the site's server received.
struct SeenRequest {
  std::string path;
  Headers headers;
  std::string method = "GET";
  std::string body;
  // How often the header arrived (names compare case-insensitively).
  size_t count(const std::string& name) const;
  std::string value(const std::string& name) const;
};

// The HTTP test site, the same on every backend. Its responses are read
// with a body limit of kHttpBodyLimit.
//   GET  /http/hello    200, "X-Reply: one", "X-Reply: two", body "hello"
//   POST /http/echo     201, body "created"
//   GET  /http/missing  404, body "missing"
//   GET  /http/stall    answers after a minute (GTK: never)
//   GET  /http/exact    200, a body of exactly kHttpBodyLimit bytes
//   GET  /http/big      200, kHttpBodyLimit + 1 bytes, its length declared
//   GET  /http/endless  200, chunks that never end (headless: 1 MiB)
//   GET  /http/cookie   200, sets "baked=yes" for a day (headless: sets none)
inline constexpr std::size_t kHttpBodyLimit = 64 * 1024;

// The documents of the framed page (see ContractBackend::framedPageURL) that
// can raise a dialog or navigate.
enum class DialogSource { MainDocument, SameOriginFrame, ForeignFrame, BlankFrameInForeignFrame };

// An alert as the user sees it: the texts drawn and the buttons in their
// order on the card.
struct AlertOnScreen {
  std::string title, message;
  std::vector<std::string> buttons;
  bool stacked = false;  // one above the other, not in a row
};

class ContractBackend {
 public:
  virtual ~ContractBackend() = default;

  // Starts the platform over options(): one process of the installation.
  // stop() ends it; start() again is the next launch. False: it could not start.
  virtual bool start() = 0;
  virtual void stop() = 0;
  platform::PlatformOptions& options() { return options_; }

  // Runs main-queue work until `done` holds or `timeout` of the backend's
  // time passes; returns whether it held. `done` is asked once per turn.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return runUntil(done, timeout);
  }
  void pumpFor(std::chrono::milliseconds d) {
    pumpUntil([] { return false; }, d);
  }

  // pumpUntil, as each backend does it.
  virtual bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;

  // Another store over a keychain folder, as a second process would open it.
  virtual std::unique_ptr<platform::KeychainItemStore> openKeychain(const std::string& dir) = 0;

  // The web site.
  virtual platform::URL pageURL(const std::string& path) = 0;
  // An address on loopback where nothing answers; the next load of `view` goes there.
  virtual platform::URL unreachableURL(platform::web::WebView& view) = 0;
  virtual std::vector<SeenRequest> seen() = 0;
  // The page at `url` finished loading in `view`: what its script does now happens.
  virtual void pageFinished(platform::web::WebView& view, const platform::URL& url) = 0;
  // The page in `view` calls confirm(message); `pageSaw` gets what confirm() returned to it.
  virtual void pageConfirms(platform::web::WebView& view, const std::string& message,
                            std::function<void(bool)> pageSaw) = 0;

  // A page of the site whose document holds two iframes: one of the site's
  // own origin, one of foreignFrameOrigin(). The foreign one can make an
  // about:blank frame of its own.
  virtual platform::URL framedPageURL() = 0;
  virtual platform::Origin foreignFrameOrigin() = 0;
  // In the framed page shown in `view`, the document `source` calls alert(message).
  virtual void frameAlerts(platform::web::WebView& view, DialogSource source, const std::string& message) = 0;
  // In the framed page shown in `view`, the document `source` navigates itself to `address`.
  virtual void frameNavigates(platform::web::WebView& view, DialogSource source, const std::string& address) = 0;

  // Sets the HTTP site up; takes effect at the next start(). Pins the site's
  // certificate (when it has one) in options().
  virtual void prepareHttpSite() = 0;
  virtual platform::URL httpURL(const std::string& path) = 0;
  // Addresses of the site's /http/hello that TLS must refuse: a server whose
  // certificate is not pinned, the pinned one under a host it is not pinned for.
  virtual std::vector<platform::URL> untrustedHttpURLs() = 0;
  // An address on loopback where nothing listens.
  virtual platform::URL refusedHttpURL() = 0;
  // What the HTTP site received, oldest first.
  virtual std::vector<SeenRequest> httpSeen() = 0;

  // The user at the window, as each backend lets a test be one (GTK: the
  // widgets drawn, a button's real activation, a key event through the display).
  virtual std::optional<AlertOnScreen> alertOnScreen(platform::ui::Window& window) = 0;
  virtual bool tapAlertButton(platform::ui::Window& window, const std::string& title) = 0;
  virtual bool pressKey(platform::ui::Window& window, platform::ui::AlertKey key) = 0;
  // The text of the toast on screen, or nothing.
  virtual std::optional<std::string> toastOnScreen(platform::ui::Window& window) = 0;

 protected:
  platform::PlatformOptions options_;
};

using BackendFactory = std::function<std::unique_ptr<ContractBackend>()>;

struct BackendParam {
  std::string name;
  BackendFactory make;
  friend void PrintTo(const BackendParam& p, std::ostream* os) { *os << p.name; }
};

// A fresh folder, removed at the end.
using TemporaryFolder = platform::TemporaryFolder;

// Every contract suite: a backend started over its own folders.
class ContractTest : public ::testing::TestWithParam<BackendParam> {
 protected:
  void SetUp() override;
  void TearDown() override;
  ContractBackend& backend() { return *backend_; }
  // stop() then start(): the next launch of the same installation.
  void relaunch();

 private:
  TemporaryFolder folder_;
  std::unique_ptr<ContractBackend> backend_;
};

class UserDefaultsContract : public ContractTest {};
class KeychainContract : public ContractTest {};
class MainQueueContract : public ContractTest {};
class WebViewContract : public ContractTest {};
class HttpClientContract : public ContractTest {
 protected:
  void SetUp() override;
};
class PresentationContract : public ContractTest {};
class WebCookieStoreContract : public ContractTest {};

std::string backendName(const ::testing::TestParamInfo<ContractTest::ParamType>& info);

// Runs every contract suite against one backend.
#define MEROVA_CONTRACT_SUITE(backend, suite, factory)                                                      \
  INSTANTIATE_TEST_SUITE_P(backend, suite, ::testing::Values(::contract::BackendParam{#backend, factory}), \
                           ::contract::backendName)
#define MEROVA_INSTANTIATE_CONTRACTS(backend, factory)        \
  MEROVA_CONTRACT_SUITE(backend, UserDefaultsContract, factory); \
  MEROVA_CONTRACT_SUITE(backend, KeychainContract, factory);     \
  MEROVA_CONTRACT_SUITE(backend, MainQueueContract, factory);    \
  MEROVA_CONTRACT_SUITE(backend, WebViewContract, factory);     \
  MEROVA_CONTRACT_SUITE(backend, HttpClientContract, factory);  \
  MEROVA_CONTRACT_SUITE(backend, PresentationContract, factory);  \
  MEROVA_CONTRACT_SUITE(backend, WebCookieStoreContract, factory)

}  // namespace contract
