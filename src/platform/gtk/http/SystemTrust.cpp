/*
 * Answers the process's certificate questions through one database object installed as the TLS
 * default. A handshake first compares the peer with the pin under the mutex; without a match the
 * question goes on to the backend's own database, which is loaded at the first such need and kept.
 * The pin is shared between the installing thread and the handshake threads, and a later install
 * replaces it while the database object stays the same.
 */
#include "platform/gtk/http/SystemTrust.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/gtk/GObjectPtr.h"

namespace {

// Null, or another kind of identity such as a bare socket address, gives an empty name. A pin has
// a non-empty host, so such a peer is left to the system's database.
std::string hostOf(GSocketConnectable* identity) {
  if (identity && G_IS_NETWORK_ADDRESS(identity)) return g_network_address_get_hostname(G_NETWORK_ADDRESS(identity));
  if (identity && G_IS_NETWORK_SERVICE(identity)) return g_network_service_get_domain(G_NETWORK_SERVICE(identity));
  return {};
}

// Set by each platform start, before its first connection; read on handshake threads.
struct Pin {
  // Certificate and host change together under it, so a handshake cannot pair a new certificate
  // with the old host.
  std::mutex mutex;
  platform::gtk::GObjectPtr<GTlsCertificate> certificate;
  std::string host;
} pin;

std::atomic<bool> systemRead{false};

bool pinned(GTlsCertificate* chain, GSocketConnectable* identity) {
  std::lock_guard lock(pin.mutex);
  return platform::gtk::acceptsPinned(pin.certificate.get(), pin.host, chain, hostOf(identity));
}

struct MerovaSystemTrust {
  GTlsDatabase parent_instance;
};

struct MerovaSystemTrustClass {
  GTlsDatabaseClass parent_class;
};

// The backend's own database, read once; callers that come during the
// read wait for it. Asked of the backend itself: the process's default is
// ours once installed. Handshakes ask on glib-networking's own threads.
GTlsDatabase* system() {
  static GTlsDatabase* const db = [] {
    GTlsBackend* backend = g_tls_backend_get_default();
    auto* iface = G_TLS_BACKEND_GET_INTERFACE(backend);
    // g_tls_backend_get_default_database would hand back our own object here, and verify_chain
    // would end up calling itself. A null result is kept too and not tried again.
    GTlsDatabase* read = iface->get_default_database ? iface->get_default_database(backend) : nullptr;
    systemRead = true;
    return read;
  }();
  return db;
}

}  // namespace

G_DEFINE_FINAL_TYPE(MerovaSystemTrust, merova_system_trust, G_TYPE_TLS_DATABASE)

static GTlsCertificateFlags merova_system_trust_verify_chain(GTlsDatabase*, GTlsCertificate* chain, const gchar* purpose,
                                                             GSocketConnectable* identity, GTlsInteraction* interaction,
                                                             GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                                             GError** error) {
  if (pinned(chain, identity)) return GTlsCertificateFlags(0);
  GTlsDatabase* db = system();
  // With no database nothing can vouch for the chain, so it is refused as unknown; returning zero
  // here would accept it.
  if (!db) return G_TLS_CERTIFICATE_UNKNOWN_CA;
  return g_tls_database_verify_chain(db, chain, purpose, identity, interaction, flags, cancellable, error);
}

static GTlsCertificate* merova_system_trust_lookup_certificate_issuer(GTlsDatabase*, GTlsCertificate* certificate,
                                                                      GTlsInteraction* interaction,
                                                                      GTlsDatabaseLookupFlags flags,
                                                                      GCancellable* cancellable, GError** error) {
  GTlsDatabase* db = system();
  return db ? g_tls_database_lookup_certificate_issuer(db, certificate, interaction, flags, cancellable, error) : nullptr;
}

static GList* merova_system_trust_lookup_certificates_issued_by(GTlsDatabase*, GByteArray* issuer,
                                                                GTlsInteraction* interaction,
                                                                GTlsDatabaseLookupFlags flags, GCancellable* cancellable,
                                                                GError** error) {
  GTlsDatabase* db = system();
  return db ? g_tls_database_lookup_certificates_issued_by(db, issuer, interaction, flags, cancellable, error) : nullptr;
}

// The asynchronous calls keep GTlsDatabase's defaults, which run these same functions on a worker
// thread.
static void merova_system_trust_class_init(MerovaSystemTrustClass* klass) {
  GTlsDatabaseClass* db = G_TLS_DATABASE_CLASS(klass);
  db->verify_chain = merova_system_trust_verify_chain;
  db->lookup_certificate_issuer = merova_system_trust_lookup_certificate_issuer;
  db->lookup_certificates_issued_by = merova_system_trust_lookup_certificates_issued_by;
}

static void merova_system_trust_init(MerovaSystemTrust*) {}

namespace platform::gtk {

GTlsDatabase* systemTrust() {
  static GTlsDatabase* trust = G_TLS_DATABASE(g_object_new(merova_system_trust_get_type(), nullptr));
  return trust;
}

void installSystemTrust(GTlsCertificate* pinned, const std::string& pinnedHost) {
  // Half a pin counts as none: a certificate with an empty host clears the earlier pin.
  const bool hasPin = pinned && !pinnedHost.empty();
  {
    std::lock_guard lock(pin.mutex);
    pin.certificate = hasPin ? GObjectPtr<GTlsCertificate>::ref(pinned) : GObjectPtr<GTlsCertificate>();
    pin.host = hasPin ? pinnedHost : std::string();
  }
  static std::once_flag installed;
  std::call_once(installed, [] { g_tls_backend_set_default_database(g_tls_backend_get_default(), systemTrust()); });
}

bool systemTrustRead() { return systemRead; }

// The host must match whole, ignoring ASCII case: a pin for "shop" takes "SHOP" but not "shop2".
// The null checks come first because the comparison needs two certificates; it looks at the peer's
// own certificate, not at its issuers.
bool acceptsPinned(GTlsCertificate* pinned, const std::string& trustedHost, GTlsCertificate* peer,
                   const std::string& host) {
  return pinned && peer && !trustedHost.empty() && g_ascii_strcasecmp(trustedHost.c_str(), host.c_str()) == 0 &&
         g_tls_certificate_is_same(pinned, peer);
}

}  // namespace platform::gtk
