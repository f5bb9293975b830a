/*
 * Forwards certificate checks and lookups from one process-wide GTlsDatabase object to the
 * database the TLS backend supplies. Installing makes the forwarding object the process default,
 * then has the background queue load the real one. The overridden methods get the real one through
 * system(), so whichever thread calls that first does the load, and the arguments pass on
 * unchanged.
 */
#include "platform/gtk/SystemTrust.h"

#include <mutex>

namespace {

struct MerovaSystemTrust {
  // GObject casts between this struct and its parent by address, so the parent stays the first
  // member.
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
    // Going through g_tls_backend_get_default_database() here would return the forwarding object
    // after installation, and verify_chain would then call itself without end. A backend may leave
    // this slot empty, which makes system() return null.
    return iface->get_default_database ? iface->get_default_database(backend) : nullptr;
  }();
  return db;
}

}  // namespace

G_DEFINE_FINAL_TYPE(MerovaSystemTrust, merova_system_trust, G_TYPE_TLS_DATABASE)

static GTlsCertificateFlags merova_system_trust_verify_chain(GTlsDatabase*, GTlsCertificate* chain, const gchar* purpose,
                                                             GSocketConnectable* identity, GTlsInteraction* interaction,
                                                             GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                                             GError** error) {
  GTlsDatabase* db = system();
  // With no database the chain counts as unverified: a non-zero flag is a refusal, and error stays
  // unset.
  if (!db) return G_TLS_CERTIFICATE_UNKNOWN_CA;
  return g_tls_database_verify_chain(db, chain, purpose, identity, interaction, flags, cancellable, error);
}

static GTlsCertificate* merova_system_trust_lookup_certificate_issuer(GTlsDatabase*, GTlsCertificate* certificate,
                                                                      GTlsInteraction* interaction,
                                                                      GTlsDatabaseLookupFlags flags,
                                                                      GCancellable* cancellable, GError** error) {
  GTlsDatabase* db = system();
  // Null without an error is GIO's answer for an issuer that was not found.
  return db ? g_tls_database_lookup_certificate_issuer(db, certificate, interaction, flags, cancellable, error) : nullptr;
}

static GList* merova_system_trust_lookup_certificates_issued_by(GTlsDatabase*, GByteArray* issuer,
                                                                GTlsInteraction* interaction,
                                                                GTlsDatabaseLookupFlags flags, GCancellable* cancellable,
                                                                GError** error) {
  GTlsDatabase* db = system();
  // A null GList is the empty list, so here a missing database reads as no matches.
  return db ? g_tls_database_lookup_certificates_issued_by(db, issuer, interaction, flags, cancellable, error) : nullptr;
}

static void merova_system_trust_class_init(MerovaSystemTrustClass* klass) {
  // Only the blocking forms are set; GTlsDatabase's inherited async forms run them on a worker
  // thread.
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

void installSystemTrust(BackgroundQueue& background) {
  static std::once_flag installed;
  // Later calls do nothing, even with a different queue.
  std::call_once(installed, [&background] {
    g_tls_backend_set_default_database(g_tls_backend_get_default(), systemTrust());
    background.post([] { system(); });
  });
}

}  // namespace platform::gtk
