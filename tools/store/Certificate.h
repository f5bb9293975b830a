#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/gtk/GObjectPtr.h"

namespace merova::store {

struct CertificateFiles {
  std::string certPath;  // absolute
  std::string keyPath;   // absolute
  bool generated = false;
};

// Reuses store-cert.pem + store-key.pem in dir, or generates a fresh self-signed
// pair (CN=localhost, SAN DNS:localhost and IP:127.0.0.1) when either is missing.
// A kept key that others may read is refused.
// Throws std::runtime_error with a user-facing message on failure.
CertificateFiles ensureCertificate(const std::string& dir);

// Throws std::runtime_error when the pair cannot be loaded (e.g. no TLS backend).
platform::gtk::GObjectPtr<GTlsCertificate> loadCertificate(const CertificateFiles& files);

}  // namespace merova::store
