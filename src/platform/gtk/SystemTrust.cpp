#include "platform/gtk/SystemTrust.h"

namespace {

struct MerovaSystemTrust {
  GTlsDatabase parent_instance;
};

struct MerovaSystemTrustClass {
  GTlsDatabaseClass parent_class;
};

GTlsDatabase* systemDatabase() { return g_tls_backend_get_default_database(g_tls_backend_get_default()); }

}  // namespace

G_DEFINE_FINAL_TYPE(MerovaSystemTrust, merova_system_trust, G_TYPE_TLS_DATABASE)

static GTlsCertificateFlags merova_system_trust_verify_chain(GTlsDatabase*, GTlsCertificate* chain, const gchar* purpose,
                                                             GSocketConnectable* identity, GTlsInteraction* interaction,
                                                             GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                                             GError** error) {
  GTlsDatabase* system = systemDatabase();
  if (!system) return G_TLS_CERTIFICATE_UNKNOWN_CA;
  const GTlsCertificateFlags result =
      g_tls_database_verify_chain(system, chain, purpose, identity, interaction, flags, cancellable, error);
  g_object_unref(system);
  return result;
}

static void merova_system_trust_class_init(MerovaSystemTrustClass* klass) {
  G_TLS_DATABASE_CLASS(klass)->verify_chain = merova_system_trust_verify_chain;
}

static void merova_system_trust_init(MerovaSystemTrust*) {}

namespace platform::gtk {

GTlsDatabase* systemTrust() {
  static GTlsDatabase* trust = G_TLS_DATABASE(g_object_new(merova_system_trust_get_type(), nullptr));
  return trust;
}

void preloadSystemTrust(BackgroundQueue& background) {
  background.post([] {
    if (GTlsDatabase* system = systemDatabase()) g_object_unref(system);
  });
}

}  // namespace platform::gtk
