#pragma once
// The system's certificate authorities for our own TLS connections, read
// once. glib-networking copies every anchor of the database a connection is
// made with into that connection (~25 ms each here, on the thread that makes
// it, the main one); connections made with this database verify through the
// system's database instead and cost nothing to make.
#include <gio/gio.h>

#include "platform/Queue.h"

namespace platform::gtk {

// A database that verifies with the system's; one for the process.
GTlsDatabase* systemTrust();

// Reads the system's authorities on the background queue, so that the first
// connection does not read them on the main thread.
void preloadSystemTrust(BackgroundQueue& background);

}  // namespace platform::gtk
