#pragma once
// The GTK backend as the contract suites drive it: a GtkPlatform without
// the application loop, the test thread owning the GLib main context, and
// the loopback server as the site.
#include <gtk/gtk.h>

#include <memory>

#include "ContractBackend.h"
#include "LoopbackServer.h"
#include "platform/gtk/app/GtkPlatform.h"

namespace contract {

class GtkContractBackend : public ContractBackend {
 public:
  // With a certificate (PEM with its key), the site is served over HTTPS.
  explicit GtkContractBackend(std::optional<std::string> sitePem = std::nullopt) : sitePem_(std::move(sitePem)) {
    options().webExtensionsDir = MEROVA_WEB_EXTENSIONS_DIR;
  }
  ~GtkContractBackend() override { stop(); }

  bool start() override;
  // Starts one installation under `dir` (its container and keychain) with the app's bundle.
  bool startIn(const std::string& dir) {
    options().containerDir = dir + "/container";
    options().keychainDir = dir + "/keychain";
    options().resourcesDir = MEROVA_RESOURCES_DIR;
    return start();
  }
  void stop() override;
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;
  std::unique_ptr<platform::KeychainItemStore> openKeychain(const std::string& dir) override;
  platform::URL pageURL(const std::string& path) override;
  platform::URL unreachableURL(platform::web::WebView& view) override;
  std::vector<SeenRequest> seen() override;
  void pageFinished(platform::web::WebView&, const platform::URL&) override {}  // the page's script runs by itself
  // HTTPS with a certificate the options pin for 127.0.0.1, and a second
  // server whose certificate is not pinned.
  void prepareHttpSite() override;
  platform::URL httpURL(const std::string& path) override;
  std::vector<platform::URL> untrustedHttpURLs() override;
  platform::URL refusedHttpURL() override;
  std::vector<SeenRequest> httpSeen() override;
  void pageConfirms(platform::web::WebView& view, const std::string& message,
                    std::function<void(bool)> pageSaw) override;
  // Both frames' pages post a message to their document; the foreign one comes from a server of its own.
  platform::URL framedPageURL() override;
  platform::Origin foreignFrameOrigin() override;
  void frameAlerts(platform::web::WebView& view, DialogSource source, const std::string& message) override;
  void frameNavigates(platform::web::WebView& view, DialogSource source, const std::string& address) override;
  std::optional<AlertOnScreen> alertOnScreen(platform::ui::Window& window) override;
  bool tapAlertButton(platform::ui::Window& window, const std::string& title) override;
  bool pressKey(platform::ui::Window& window, platform::ui::AlertKey key) override;
  std::optional<std::string> toastOnScreen(platform::ui::Window& window) override;

  LoopbackServer& server();
  platform::gtk::GtkPlatform& platform() { return *platform_; }
  // The program's hooks the next start gives the platform; none by default.
  platform::gtk::ProcessTuning& tuning() { return tuning_; }

 private:
  std::optional<std::string> sitePem_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<LoopbackServer> httpSite_, foreignSite_, frameSite_;
  std::unique_ptr<platform::gtk::GtkPlatform> platform_;
  platform::gtk::ProcessTuning tuning_;
  bool ownsContext_ = false;
};

// GTK on the test's display, once per process; false without a display.
bool gtkReady();

// The card of the alert on top of the window, while it is drawn; else null.
GtkWidget* alertCard(platform::ui::Window& window);
// The widget and its descendants, depth first (drawing order).
std::vector<GtkWidget*> descendants(GtkWidget* widget);

}  // namespace contract
