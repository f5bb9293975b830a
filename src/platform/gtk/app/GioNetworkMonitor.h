#pragma once
// The desktop's network monitor (GNetworkMonitor: netlink, NetworkManager
// or the portal). Made only when first asked, so the start never pays for
// it; GIO's modules are loaded by then (GioExtensions).
#include <gio/gio.h>

#include <functional>

#include "platform/NetworkMonitor.h"

namespace platform::gtk {

class GioNetworkMonitor : public NetworkMonitor {
 public:
  GioNetworkMonitor() = default;
  ~GioNetworkMonitor() override;
  GioNetworkMonitor(const GioNetworkMonitor&) = delete;
  GioNetworkMonitor& operator=(const GioNetworkMonitor&) = delete;

  bool isNetworkAvailable() const override;
  void setListener(std::function<void(bool)> listener) override;

 private:
  GNetworkMonitor* monitor() const;
  static void onChanged(GNetworkMonitor*, gboolean available, gpointer self);

  mutable GNetworkMonitor* monitor_ = nullptr;  // GIO's default, not ours to free
  gulong changed_ = 0;
  bool last_ = true;
  std::function<void(bool)> listener_;
};

}  // namespace platform::gtk
