#pragma once
// GIO loads its extension points (the TLS backend, the proxy resolver, the
// settings backend that GNOME's proxy module reads) on first use, under
// locks of its own. Two threads doing that first use at once deadlock: GTK
// opens GSettings on the UI thread during its start on Wayland while the
// HTTP thread makes its first proxy look-up. So our threads start only
// after this has run on the main thread.

namespace platform::gtk {

// Loads them once; later calls return at once. Main thread only.
void loadGioExtensions();

}  // namespace platform::gtk
