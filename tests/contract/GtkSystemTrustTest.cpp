// Our TLS connections verify with the system's authorities through one
// database of ours, the process's default, so that making a connection
// does not read the system's store again.
#include <gio/gio.h>

#include <atomic>

#include "GtkContractBackend.h"
#include "SelfSignedCertificate.h"
#include "platform/Platform.h"
#include "platform/gtk/http/SystemTrust.h"
#include "platform/http/HttpClient.h"

namespace contract {
namespace {

constexpr const char* kSystemStore = "/etc/ssl/certs/ca-certificates.crt";

class GtkSystemTrustTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(backend.startIn(folder.path())); }
  static GTlsCertificateFlags verify(GTlsCertificate* certificate, GTlsDatabase* database = platform::gtk::systemTrust()) {
    GError* raw = nullptr;
    const GTlsCertificateFlags flags =
        g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, nullptr,
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &raw);
    if (raw) g_error_free(raw);
    return flags;
  }
  TemporaryFolder folder;
  GtkContractBackend backend;
};

TEST_F(GtkSystemTrustTest, OursIsTheDefaultDatabaseOnceThePlatformHasStarted) {
  GTlsDatabase* current = g_tls_backend_get_default_database(g_tls_backend_get_default());
  EXPECT_EQ(current, platform::gtk::systemTrust());
  if (current) g_object_unref(current);
}

// Without a pin as well, the start reads none of the system's authorities:
// the first verification does, on the thread that asks. The background
// queue stays free for the launch image, which the first frame waits for.
TEST_F(GtkSystemTrustTest, TheFirstVerificationReadsTheSystemsStoreNotTheStart) {
  std::atomic<bool> drained{false};
  platform::backgroundQueue().post([&drained] { drained = true; });
  ASSERT_TRUE(backend.pumpUntil([&drained] { return drained.load(); }));
  EXPECT_FALSE(platform::gtk::systemTrustRead());
  GError* raw = nullptr;
  const auto self = makeSelfSignedCertificate();
  GTlsCertificate* stranger = g_tls_certificate_new_from_pem(self.certificate.c_str(), -1, &raw);
  ASSERT_NE(stranger, nullptr) << (raw ? raw->message : "");
  EXPECT_TRUE(verify(stranger) & G_TLS_CERTIFICATE_UNKNOWN_CA);
  g_object_unref(stranger);
  EXPECT_TRUE(platform::gtk::systemTrustRead());
}

TEST_F(GtkSystemTrustTest, ItJudgesAsTheSystemsOwnDatabaseDoesAndTrustsNoStranger) {
  GTlsBackend* tls = g_tls_backend_get_default();
  GTlsDatabase* system = G_TLS_BACKEND_GET_INTERFACE(tls)->get_default_database(tls);
  ASSERT_NE(system, nullptr);
  GError* raw = nullptr;
  GList* anchors = g_tls_certificate_list_new_from_file(kSystemStore, &raw);
  ASSERT_NE(anchors, nullptr) << (raw ? raw->message : "the system's store is empty");
  int trusted = 0;
  for (GList* a = anchors; a; a = a->next) {
    auto* anchor = G_TLS_CERTIFICATE(a->data);
    const GTlsCertificateFlags ours = verify(anchor);
    EXPECT_EQ(ours, verify(anchor, system));
    trusted += ours == 0;
  }
  g_list_free_full(anchors, g_object_unref);
  g_object_unref(system);
  EXPECT_GT(trusted, 0) << "the system's authorities are trusted";

  const auto self = makeSelfSignedCertificate();
  GTlsCertificate* stranger = g_tls_certificate_new_from_pem(self.certificate.c_str(), -1, &raw);
  ASSERT_NE(stranger, nullptr);
  EXPECT_TRUE(verify(stranger) & G_TLS_CERTIFICATE_UNKNOWN_CA);
  g_object_unref(stranger);
}

// The store's pinned certificate needs none of the system's authorities:
// the ~4.5 MB they take are not read for it; the first other host reads them.
TEST(GtkPinnedTrustTest, ThePinnedHostIsReachedWithoutTheSystemsStoreAndOnlyThatHost) {
  TemporaryFolder folder;
  GtkContractBackend backend;
  backend.options().containerDir = folder.path() + "/container";
  backend.options().keychainDir = folder.path() + "/keychain";
  backend.options().resourcesDir = MEROVA_RESOURCES_DIR;
  backend.prepareHttpSite();
  ASSERT_TRUE(backend.start());
  auto fetch = [&backend](const platform::URL& url) {
    platform::http::Request request;
    request.url = url;
    std::optional<platform::Result<platform::http::Response>> outcome;
    (void)platform::httpClient().send(request, [&](auto r) { outcome.emplace(std::move(r)); });
    EXPECT_TRUE(backend.pumpUntil([&] { return outcome.has_value(); }));
    return outcome && outcome->ok();
  };
  ASSERT_FALSE(platform::gtk::systemTrustRead()) << "read before any connection";
  EXPECT_TRUE(fetch(backend.httpURL("/http/hello")));
  EXPECT_FALSE(platform::gtk::systemTrustRead());
  for (const auto& url : backend.untrustedHttpURLs()) EXPECT_FALSE(fetch(url)) << url.absoluteString();
  EXPECT_TRUE(platform::gtk::systemTrustRead());
}

}  // namespace
}  // namespace contract
