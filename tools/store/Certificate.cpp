/*
 * Keeps a TLS certificate and its private key as two PEM files and loads them for GIO.
 * ensureCertificate comes first: it finds or creates the pair, checks the key's permissions and
 * returns absolute paths, which loadCertificate then reads. Failures leave as std::runtime_error
 * with a message that names the file, except a failed generation, which carries the generator's
 * own error.
 */
#include "Certificate.h"

#include <glib/gstdio.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "loopback/SelfSignedCertificate.h"

namespace merova::store {

namespace {

using platform::gtk::GErrorPtr;
using platform::gtk::GObjectPtr;

constexpr const char* kCertName = "store-cert.pem";
constexpr const char* kKeyName = "store-key.pem";

void writeFile(const std::string& path, const std::string& contents, int mode) {
  GError* raw = nullptr;
  // Written to a temporary file and renamed, so a crash never leaves half a PEM behind.
  if (!g_file_set_contents_full(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, mode, &raw)) {
    // GLib hands over ownership of the error, so it is wrapped before the throw and freed once the
    // message has been built.
    GErrorPtr error(raw);
    throw std::runtime_error("cannot write '" + path + "': " + error->message);
  }
}

void generate(const CertificateFiles& files) {
  loopback::CertificatePem pem = loopback::makeSelfSignedCertificate();
  if (!pem.ok()) throw std::runtime_error("cannot generate the store certificate: " + pem.error);
  try {
    writeFile(files.keyPath, pem.key, 0600);
  } catch (...) {
    // The key is wiped from memory on both ways out, since freeing a string leaves its bytes
    // behind.
    OPENSSL_cleanse(pem.key.data(), pem.key.size());
    throw;
  }
  OPENSSL_cleanse(pem.key.data(), pem.key.size());
  // The certificate goes last: its presence marks a complete pair.
  writeFile(files.certPath, pem.certificate, 0644);
}

// The key is the store's identity: a copy others can read is one they can impersonate it with.
void checkKeyIsPrivate(const std::string& keyPath) {
  struct stat info {};
  if (g_stat(keyPath.c_str(), &info) != 0)
    throw std::runtime_error("cannot read private key '" + keyPath + "': " + std::strerror(errno));
  // g_stat follows symlinks, so a link to a regular file passes and the mode checked below is the
  // target's.
  if (!S_ISREG(info.st_mode)) throw std::runtime_error("private key '" + keyPath + "' is not a regular file");
  // 077 covers all group and other bits, so 0640 is refused as well as 0644; 0600 and 0400 pass.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    g_snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    throw std::runtime_error("private key '" + keyPath + "' can be read by others (mode " + mode +
                             "); run 'chmod 600 " + keyPath + "', or delete both files to generate a new pair");
  }
}

std::string absolutePath(const std::string& dir, const char* name) {
  gchar* joined = g_build_filename(dir.c_str(), name, nullptr);
  // With no base directory given, a relative path is resolved against the current working
  // directory.
  gchar* canonical = g_canonicalize_filename(joined, nullptr);
  std::string out(canonical);
  g_free(canonical);
  g_free(joined);
  return out;
}

}  // namespace

CertificateFiles ensureCertificate(const std::string& dir) {
  CertificateFiles files;
  files.certPath = absolutePath(dir, kCertName);
  files.keyPath = absolutePath(dir, kKeyName);
  const bool haveCert = g_file_test(files.certPath.c_str(), G_FILE_TEST_EXISTS);
  const bool haveKey = g_file_test(files.keyPath.c_str(), G_FILE_TEST_EXISTS);
  // One file without its partner is useless, so both are made anew; a lone surviving key or
  // certificate is replaced.
  if (!haveCert || !haveKey) {
    generate(files);
    files.generated = true;
  }
  // Runs for a new pair as well as a kept one, so no key is returned unchecked.
  checkKeyIsPrivate(files.keyPath);
  return files;
}

GObjectPtr<GTlsCertificate> loadCertificate(const CertificateFiles& files) {
  GError* raw = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_files(files.certPath.c_str(), files.keyPath.c_str(), &raw);
  if (cert == nullptr) {
    GErrorPtr error(raw);
    throw std::runtime_error("cannot load certificate '" + files.certPath + "' with key '" + files.keyPath +
                             "': " + error->message + " (delete both files to generate a new pair)");
  }
  // The constructor function returned a reference we own, and adopt hands it to the smart pointer.
  return GObjectPtr<GTlsCertificate>::adopt(cert);
}

}  // namespace merova::store
