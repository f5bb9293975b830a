#pragma once
// The factory through which the portable ui model gets its backend peers.
#include <memory>

#include "platform/ui/AlertController.h"
#include "platform/ui/Toast.h"
#include "platform/ui/ViewPeer.h"
#include "platform/ui/Window.h"
#include "platform/web/HTTPCookieStore.h"
#include "platform/web/WebEngine.h"

namespace platform::ui {

class UiBackend {
 public:
  virtual ~UiBackend() = default;
  // nullptr when the backend draws nothing for that kind of view.
  virtual std::unique_ptr<ViewPeer> makeViewPeer(ViewKind kind) = 0;
  virtual std::unique_ptr<WindowPeer> makeWindowPeer(Window& window) = 0;
  virtual std::unique_ptr<web::WebEngine> makeWebEngine(const web::WebViewConfiguration& configuration,
                                                        web::WebEngineClient& client) = 0;
  // The drawing of an alert's card, made when the alert's view is first
  // needed; nullptr when the backend draws none (the model is the record).
  virtual std::unique_ptr<AlertPeer> makeAlertPeer(AlertController& /*alert*/) { return nullptr; }
  // The drawing of a window's toasts, made with the window's first toast.
  virtual std::unique_ptr<ToastPeer> makeToastPeer(Window& /*window*/) { return nullptr; }
  // The cookie store of web views with that website data store; it lives as long as the backend.
  virtual web::HTTPCookieStore& httpCookieStore(web::WebsiteDataStore store) = 0;
};

// The installed backend, nullptr before a platform is installed.
UiBackend* backend();

}  // namespace platform::ui
