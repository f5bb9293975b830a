#pragma once

#include "GObjectPtr.h"

#include <gio/gio.h>

#include <string>

namespace merova::store {

struct CertificateFiles {
    std::string certPath; // absolute
    std::string keyPath;  // absolute
    bool generated = false;
};

// Reuses store-cert.pem + store-key.pem in dir, or generates a fresh self-signed
// pair (CN=localhost, SAN DNS:localhost and IP:127.0.0.1) when either is missing.
// Throws std::runtime_error with a user-facing message on failure.
CertificateFiles ensureCertificate(const std::string& dir);

// Throws std::runtime_error when the pair cannot be loaded (e.g. no TLS backend).
GObjectPtr<GTlsCertificate> loadCertificate(const CertificateFiles& files);

} // namespace merova::store
