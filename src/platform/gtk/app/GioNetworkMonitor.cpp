/*
 * Answers whether the network is available and tells one listener when that flips, both through
 * GIO's default monitor, which is fetched on the first question or when a listener is first set.
 */
#include "platform/gtk/app/GioNetworkMonitor.h"

#include "platform/gtk/http/GioExtensions.h"

namespace platform::gtk {

GioNetworkMonitor::~GioNetworkMonitor() {
  if (monitor_ && changed_) g_signal_handler_disconnect(monitor_, changed_);
}

GNetworkMonitor* GioNetworkMonitor::monitor() const {
  if (!monitor_) {
    loadGioExtensions();
    monitor_ = g_network_monitor_get_default();
  }
  return monitor_;
}

bool GioNetworkMonitor::isNetworkAvailable() const {
  GNetworkMonitor* m = monitor();
  // Without a monitor the network counts as available.
  return !m || g_network_monitor_get_network_available(m);
}

void GioNetworkMonitor::setListener(std::function<void(bool)> listener) {
  listener_ = std::move(listener);
  GNetworkMonitor* m = monitor();
  // The signal is connected once; a later listener just replaces the stored one.
  if (!m || changed_) return;
  // Read before connecting: a first signal that repeats this value stays silent.
  last_ = g_network_monitor_get_network_available(m);
  changed_ = g_signal_connect(m, "network-changed", G_CALLBACK(onChanged), this);
}

// GIO says "changed" for any route change; only a change of availability is news here.
void GioNetworkMonitor::onChanged(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<GioNetworkMonitor*>(data);
  const bool now = available != FALSE;
  if (now == self->last_) return;
  self->last_ = now;
  if (self->listener_) self->listener_(now);
}

}  // namespace platform::gtk
