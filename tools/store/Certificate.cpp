#include "Certificate.h"

#include <glib/gstdio.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace merova::store {

namespace {

constexpr const char* kCertName = "store-cert.pem";
constexpr const char* kKeyName = "store-key.pem";
constexpr long kValidDays = 730;

template <typename T, void (*Free)(T*)>
struct OpenSslFree {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree<BIGNUM, BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION, X509_EXTENSION_free>>;

[[noreturn]] void failOpenSsl(const std::string& what)
{
    std::string message = "cannot generate the store certificate: " + what;
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        message += " (";
        message += buffer;
        message += ")";
    }
    ERR_clear_error();
    throw std::runtime_error(message);
}

void check(int ok, const char* what)
{
    if (ok != 1)
        failOpenSsl(what);
}

void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext)
        failOpenSsl(std::string("extension ") + OBJ_nid2sn(nid));
    check(X509_add_ext(cert, ext.get(), -1), "X509_add_ext");
}

X509Ptr makeSelfSigned(EVP_PKEY* key)
{
    X509Ptr cert(X509_new());
    if (!cert)
        failOpenSsl("X509_new");
    check(X509_set_version(cert.get(), X509_VERSION_3), "X509_set_version");

    BignumPtr serial(BN_new());
    if (!serial)
        failOpenSsl("BN_new");
    check(BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "BN_rand");
    if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr)
        failOpenSsl("serial number");

    // An hour of slack keeps a slightly skewed client clock from rejecting a fresh certificate.
    if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
        X509_time_adj_ex(X509_getm_notAfter(cert.get()), kValidDays, 0, nullptr) == nullptr)
        failOpenSsl("validity period");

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

    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0)
        failOpenSsl("X509_sign");
    return cert;
}

std::string bioContents(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

void writeFile(const std::string& path, const std::string& contents, int mode)
{
    GError* raw = nullptr;
    // Written to a temporary file and renamed, so a crash never leaves half a PEM behind.
    if (!g_file_set_contents_full(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, mode, &raw)) {
        GErrorPtr error(raw);
        throw std::runtime_error("cannot write '" + path + "': " + error->message);
    }
}

void generate(const CertificateFiles& files)
{
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        failOpenSsl("EC P-256 key generation");
    X509Ptr cert = makeSelfSigned(key.get());

    BioPtr keyBio(BIO_new(BIO_s_mem()));
    BioPtr certBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certBio)
        failOpenSsl("BIO_new");
    check(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
          "PEM_write_bio_PrivateKey");
    check(PEM_write_bio_X509(certBio.get(), cert.get()), "PEM_write_bio_X509");

    std::string keyPem = bioContents(keyBio.get());
    try {
        writeFile(files.keyPath, keyPem, 0600);
    } catch (...) {
        OPENSSL_cleanse(keyPem.data(), keyPem.size());
        throw;
    }
    OPENSSL_cleanse(keyPem.data(), keyPem.size());
    // The certificate goes last: its presence marks a complete pair.
    writeFile(files.certPath, bioContents(certBio.get()), 0644);
}

std::string absolutePath(const std::string& dir, const char* name)
{
    gchar* joined = g_build_filename(dir.c_str(), name, nullptr);
    gchar* canonical = g_canonicalize_filename(joined, nullptr);
    std::string out(canonical);
    g_free(canonical);
    g_free(joined);
    return out;
}

} // namespace

CertificateFiles ensureCertificate(const std::string& dir)
{
    CertificateFiles files;
    files.certPath = absolutePath(dir, kCertName);
    files.keyPath = absolutePath(dir, kKeyName);
    const bool haveCert = g_file_test(files.certPath.c_str(), G_FILE_TEST_EXISTS);
    const bool haveKey = g_file_test(files.keyPath.c_str(), G_FILE_TEST_EXISTS);
    if (!haveCert || !haveKey) {
        generate(files);
        files.generated = true;
    }
    return files;
}

GObjectPtr<GTlsCertificate> loadCertificate(const CertificateFiles& files)
{
    GError* raw = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_files(files.certPath.c_str(), files.keyPath.c_str(), &raw);
    if (cert == nullptr) {
        GErrorPtr error(raw);
        throw std::runtime_error("cannot load certificate '" + files.certPath + "' with key '" + files.keyPath +
                                 "': " + error->message + " (delete both files to generate a new pair)");
    }
    return GObjectPtr<GTlsCertificate>(cert);
}

} // namespace merova::store
