#pragma once
// The system's certificate authorities for our own TLS connections, read
// once, off the main thread. This glib-networking builds a new trust list
// from the system's store for every connection made while a GnuTLS database
// is the default (~30 ms each, on the thread that makes it: the main one),
// even when the session names another database afterwards. With our own
// database as the process's default, a connection costs nothing to make,
// and its handshake verifies with the system's database, read once.
#include <gio/gio.h>

#include "platform/Queue.h"

namespace platform::gtk {

// A database that verifies with the system's; one for the process.
GTlsDatabase* systemTrust();

// Makes systemTrust() the process's default database and reads the system's
// authorities on the background queue. Before any TLS connection is made.
void installSystemTrust(BackgroundQueue& background);

}  // namespace platform::gtk
