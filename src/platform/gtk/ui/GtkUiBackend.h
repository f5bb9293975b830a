#pragma once
// The GTK ui backend: view, window and web engine peers, and the hooks
// the application loop sets on them.
#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "platform/gtk/ui/GtkWindowPeer.h"
#include "platform/gtk/web/WebKitCookieStore.h"
#include "platform/gtk/web/WebKitEngine.h"
#include "platform/gtk/web/WebKitSession.h"
#include "platform/ui/UiBackend.h"

namespace platform::gtk {

class GtkUiBackend : public ui::UiBackend, private EngineHost {
 public:
  explicit GtkUiBackend(WebKitSessionOptions web) : webKit_(std::move(web)) {}
  web::HTTPCookieStore& httpCookieStore(web::WebsiteDataStore store) override {
    return store == web::WebsiteDataStore::DefaultPersistent ? persistentCookies_ : ephemeralCookies_;
  }

  std::unique_ptr<ui::ViewPeer> makeViewPeer(ui::ViewKind kind) override;
  std::unique_ptr<ui::WindowPeer> makeWindowPeer(ui::Window& window) override;
  std::unique_ptr<web::WebEngine> makeWebEngine(const web::WebViewConfiguration& configuration,
                                                web::WebEngineClient& client) override;
  std::unique_ptr<ui::AlertPeer> makeAlertPeer(ui::AlertController& alert) override;
  std::unique_ptr<ui::ToastPeer> makeToastPeer(ui::Window& window) override;

  // Windows made after this belong to the application (null: plain windows).
  void setApplication(GtkApplication* app) { app_ = app; }
  // What a window's close button does; returning true keeps the window.
  void setCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }
  // Called after every main-frame load that finished without failing.
  void setLoadFinishedHandler(std::function<void()> handler) { loadFinished_ = std::move(handler); }
  // Given each window's frame clock once the window is realized.
  void setFrameClockHandler(std::function<void(GdkFrameClock*)> handler) { frameClockStarted_ = std::move(handler); }
  // Called after every main-frame load that failed.
  void setLoadFailedHandler(std::function<void(const Error&)> handler) { loadFailed_ = std::move(handler); }

  // The network-activity spinner of every window, and of those still to come.
  void setNetworkActivity(bool on);

  // The toplevel of the first window still alive, or null.
  GtkWindow* firstWindow() const;
  WebKitSession& webKit() override { return webKit_; }

 private:
  void mainFrameLoadFinished() override {
    if (loadFinished_) loadFinished_();
  }
  void mainFrameLoadFailed(const Error& error) override {
    if (loadFailed_) loadFailed_(error);
  }
  void forget(const GtkWindowPeer* peer);

  WebKitSession webKit_;
  WebKitCookieStore persistentCookies_{webKit_, web::WebsiteDataStore::DefaultPersistent};
  WebKitCookieStore ephemeralCookies_{webKit_, web::WebsiteDataStore::NonPersistent};
  GtkApplication* app_ = nullptr;
  std::function<bool()> closeHandler_;
  std::function<void()> loadFinished_;
  std::function<void(const Error&)> loadFailed_;
  std::function<void(GdkFrameClock*)> frameClockStarted_;
  std::vector<GtkWindowPeer*> windows_;
  bool networkActivity_ = false;
};

}  // namespace platform::gtk
