#include "platform/gtk/http/GioExtensions.h"

#include <gio/gio.h>

#include <mutex>

namespace platform::gtk {

void loadGioExtensions() {
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    g_tls_backend_get_default();
    // Picks the desktop's resolver (GNOME's reads org.gnome.system.proxy, libproxy's
    // the environment too), creating the settings backend as it goes.
    g_proxy_resolver_get_default();
  });
}

}  // namespace platform::gtk
