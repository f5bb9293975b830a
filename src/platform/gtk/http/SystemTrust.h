#pragma once
// The system's certificate authorities for our own TLS connections, read
// once, off the main thread. This glib-networking builds a new trust list
// from the system's store for every connection made while a GnuTLS database
// is the default (~30 ms each, on the thread that makes it: the main one),
// even when the session names another database afterwards. With our own
// database as the process's default, a connection costs nothing to make,
// and its handshake verifies with the system's database, read once.
#include <gio/gio.h>

#include <string>

namespace platform::gtk {

// A database that verifies with the system's; one for the process. The
// store's pinned certificate, when there is one, passes for its host alone
// without the system's store being read (~4.5 MB of parsed authorities).
GTlsDatabase* systemTrust();

// Makes systemTrust() the process's default database, with the pin if
// given. The first handshake that needs the system's authorities reads
// them, on glib-networking's thread: the store's first requests leave at
// once, and the background queue stays free for the launch image.
// Before any TLS connection is made.
void installSystemTrust(GTlsCertificate* pinned = nullptr, const std::string& pinnedHost = {});

// Whether the system's authorities have been read in this process.
bool systemTrustRead();

// Whether the peer's certificate is the pinned one and the host is the one it is pinned for.
bool acceptsPinned(GTlsCertificate* pinned, const std::string& trustedHost, GTlsCertificate* peer,
                   const std::string& host);

}  // namespace platform::gtk
