/*
 * Generates a P-256 key and an X.509 certificate signed with that same key, and returns both as
 * PEM text. makeSelfSignedCertificate drives the work: it makes the key, has makeCertificate fill
 * in and sign the certificate, then writes both through memory BIOs. OpenSSL objects sit in owning
 * pointers, so a failed step can throw without freeing by hand. The throw ends in
 * makeSelfSignedCertificate, which turns it into the error text of the result.
 */
#include "loopback/SelfSignedCertificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace merova::loopback {
namespace {

template <typename T, void (*Free)(T*)>
struct OpenSslFree {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, OpenSslFree<T, Free>>;

// Carries OpenSSL's own reason along with the step that failed.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reports the oldest entry of the OpenSSL error queue, the one nearest the cause, and clears the
// rest so that a later failure does not show a stale reason.
[[noreturn]] void fail(const std::string& what) {
  std::string message = what;
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    message += std::string(" (") + buffer + ")";
  }
  ERR_clear_error();
  throw Failure(message);
}

// Fits calls that return exactly 1 on success. X509_sign returns the signature size instead, so it
// is tested on its own.
void check(int ok, const char* what) {
  if (ok != 1) fail(what);
}

void addExtension(X509* cert, int nid, const char* value) {
  // The certificate is both issuer and subject here because it signs itself. The "hash" key
  // identifier is computed from the subject's public key, so X509_set_pubkey must come before that
  // extension.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION, X509_EXTENSION_free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext) fail(std::string("extension ") + OBJ_nid2sn(nid));
  check(X509_add_ext(cert, ext.get(), -1), "X509_add_ext");
}

Owned<X509, X509_free> makeCertificate(EVP_PKEY* key, long validDays) {
  Owned<X509, X509_free> cert(X509_new());
  if (!cert) fail("X509_new");
  check(X509_set_version(cert.get(), X509_VERSION_3), "X509_set_version");

  // A random serial: a client that saw an older certificate of ours must not take this one for it.
  Owned<BIGNUM, BN_free> serial(BN_new());
  if (!serial) fail("BN_new");
  // 127 bits leave the top bit of a 16-byte integer clear, so the serial stays positive and within
  // the 20 bytes X.509 allows.
  check(BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "BN_rand");
  if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) fail("serial number");

  // An hour of slack keeps a slightly skewed client clock from rejecting a fresh certificate.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(cert.get()), validDays, 0, nullptr) == nullptr)
    fail("validity period");

  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto text = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, text("Merova Demo Store"), -1, -1, 0), "subject");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, text("localhost"), -1, -1, 0), "subject");
  check(X509_set_issuer_name(cert.get(), name), "X509_set_issuer_name");
  check(X509_set_pubkey(cert.get(), key), "X509_set_pubkey");

  addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  addExtension(cert.get(), NID_subject_key_identifier, "hash");

  // Signing comes last, since the signature covers the fields and extensions set above.
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) fail("X509_sign");
  return cert;
}

std::string pemOf(BIO* bio) {
  // The BIO only lends this pointer, so the text is copied out before the BIO is freed.
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

CertificatePem makeSelfSignedCertificate(long validDays) {
  CertificatePem out;
  try {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) fail("EC P-256 key generation");
    Owned<X509, X509_free> cert = makeCertificate(key.get(), validDays);

    Owned<BIO, BIO_free_all> keyBio(BIO_new(BIO_s_mem()));
    Owned<BIO, BIO_free_all> certBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certBio) fail("BIO_new");
    check(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
          "PEM_write_bio_PrivateKey");
    check(PEM_write_bio_X509(certBio.get(), cert.get()), "PEM_write_bio_X509");
    out.certificate = pemOf(certBio.get());
    out.key = pemOf(keyBio.get());
    // The memory BIO held the private key too; wipe it before it is freed.
    char* data = nullptr;
    if (const long size = BIO_get_mem_data(keyBio.get(), &data); size > 0)
      OPENSSL_cleanse(data, static_cast<std::size_t>(size));
  } catch (const Failure& failure) {
    // Drops a half-filled pair. The message starts with the name of the failed step, so error is
    // not empty and ok() turns false.
    out = {};
    out.error = failure.what();
  }
  return out;
}

}  // namespace merova::loopback
