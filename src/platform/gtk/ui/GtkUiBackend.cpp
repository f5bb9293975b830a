/*
 * Makes the GTK peer for each kind of view, window, alert, toast and web engine the ui layer asks
 * for. It also keeps a list of plain pointers to the live windows, in the order they were made,
 * without owning them. A window enters the list in makeWindowPeer() and leaves it through the
 * callback its destructor runs, so the backend has to outlive its windows. The network-activity
 * state is remembered here so that later windows start with it.
 */
#include "platform/gtk/ui/GtkUiBackend.h"

#include <algorithm>

#include "platform/gtk/ui/ActivityIndicatorPeer.h"
#include "platform/gtk/ui/AlertCard.h"
#include "platform/gtk/ui/GtkControlPeers.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/gtk/ui/ToastBubble.h"

namespace platform::gtk {
namespace {

// A window peer that tells the backend when it goes, and starts the web
// processes before the first window shows.
class TrackedWindowPeer : public GtkWindowPeer {
 public:
  TrackedWindowPeer(ui::Window& window, GtkApplication* app, std::function<bool()> close,
                    std::function<void(GdkFrameClock*)> clockStarted, std::function<void(const GtkWindowPeer*)> gone,
                    WebKitSession& webKit)
      : GtkWindowPeer(window, app, std::move(close), std::move(clockStarted)), gone_(std::move(gone)), webKit_(webKit) {}
  // Runs before the base class is torn down; the backend just compares the pointer to drop it from
  // its list.
  ~TrackedWindowPeer() override { gone_(this); }

  // The web processes' start-up is most of the first page's load; a start
  // that opened the display before the launch has started them already.
  void present() override {
    webKit_.prewarm();
    GtkWindowPeer::present();
  }

 private:
  std::function<void(const GtkWindowPeer*)> gone_;
  WebKitSession& webKit_;
};

}  // namespace

std::unique_ptr<ui::ViewPeer> GtkUiBackend::makeViewPeer(ui::ViewKind kind) {
  switch (kind) {
    case ui::ViewKind::Image: return std::make_unique<ImageViewPeer>();
    case ui::ViewKind::TabBar: return std::make_unique<TabBarPeer>();
    case ui::ViewKind::Label: return std::make_unique<LabelPeer>();
    case ui::ViewKind::Button: return std::make_unique<ButtonPeer>();
    case ui::ViewKind::ActivityIndicator: return std::make_unique<ActivityIndicatorPeer>();
    // Web views get a plain box too; their engine comes from makeWebEngine().
    case ui::ViewKind::Plain:
    case ui::ViewKind::Web: break;
  }
  return std::make_unique<PlainViewPeer>();
}

std::unique_ptr<ui::WindowPeer> GtkUiBackend::makeWindowPeer(ui::Window& window) {
  // Looks the handler up at each close, so one set after the window was made still counts. With
  // none set the answer is true, which keeps the window.
  auto close = [this] { return closeHandler_ ? closeHandler_() : true; };
  // The application and the frame clock handler are taken as they are now; setting them later does
  // not reach this window.
  auto peer = std::make_unique<TrackedWindowPeer>(
      window, app_, close, frameClockStarted_, [this](const GtkWindowPeer* p) { forget(p); }, webKit_);
  windows_.push_back(peer.get());
  peer->setNetworkActivity(networkActivity_);
  return peer;
}

std::unique_ptr<web::WebEngine> GtkUiBackend::makeWebEngine(const web::WebViewConfiguration& configuration,
                                                            web::WebEngineClient& client) {
  // EngineHost is a private base, so the conversion has to happen in this member; std::make_unique
  // could not do it.
  EngineHost& host = *this;
  return std::make_unique<WebKitEngine>(configuration, client, host);
}

std::unique_ptr<ui::AlertPeer> GtkUiBackend::makeAlertPeer(ui::AlertController& alert) {
  return std::make_unique<AlertCard>(alert);
}

std::unique_ptr<ui::ToastPeer> GtkUiBackend::makeToastPeer(ui::Window&) { return std::make_unique<ToastBubble>(); }

void GtkUiBackend::setNetworkActivity(bool on) {
  networkActivity_ = on;
  for (GtkWindowPeer* w : windows_) w->setNetworkActivity(on);
}

GtkWindow* GtkUiBackend::firstWindow() const { return windows_.empty() ? nullptr : windows_.front()->window(); }

void GtkUiBackend::forget(const GtkWindowPeer* peer) {
  // Keeps the order of the rest, so the front stays the oldest live window.
  windows_.erase(std::remove(windows_.begin(), windows_.end(), peer), windows_.end());
}

}  // namespace platform::gtk
