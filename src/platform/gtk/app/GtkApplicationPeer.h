#pragma once
// What the application object asks of the desktop: opening addresses
// outside, and ending the loop.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Application.h"

namespace platform::gtk {

class GtkApplicationPeer : public ui::ApplicationPeer {
 public:
  // `quit` ends the loop with the exit code; `bringForward` presents the
  // window; `showBadge` shows the application's badge number where the
  // desktop can (the window's title); `showActivity` the network-activity
  // indicator.
  explicit GtkApplicationPeer(std::function<void(int)> quit, std::function<void()> bringForward = {},
                              std::function<void(long)> showBadge = {}, std::function<void(bool)> showActivity = {})
      : quit_(std::move(quit)),
        bringForward_(std::move(bringForward)),
        showBadge_(std::move(showBadge)),
        showActivity_(std::move(showActivity)) {}

  // Through GIO's default handler, never a shell. An address that
  // refusalReason() refuses answers false even when handed over directly.
  // Always answers on the main queue.
  void openURL(const URL& url, std::function<void(bool success)> completion) override;
  // "local file" when GIO would open the address as a file on this machine.
  std::optional<std::string> refusalReason(const URL& url) const override;
  void networkActivityChanged(bool visible) override {
    if (showActivity_) showActivity_(visible);
  }
  void badgeChanged(long number) override {
    if (showBadge_) showBadge_(number);
  }
  void quit(int exitCode) override { quit_(exitCode); }
  void bringForward() override {
    if (bringForward_) bringForward_();
  }

 private:
  std::function<void(int)> quit_;
  std::function<void()> bringForward_;
  std::function<void(long)> showBadge_;
  std::function<void(bool)> showActivity_;
  // Answers that arrive after the peer is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::gtk
