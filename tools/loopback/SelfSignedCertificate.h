#pragma once
// Self-signed certificates for servers on this machine: the demo store's and the test sites'.
#include <string>

namespace merova::loopback {

struct CertificatePem {
  std::string certificate;  // X.509 PEM
  std::string key;          // PKCS#8 PEM
  std::string error;        // why there is no pair; empty on success

  bool ok() const { return error.empty(); }
};

// A fresh EC P-256 pair for a TLS server: CN=localhost, subjectAltName DNS:localhost and
// IP:127.0.0.1, not a CA, serverAuth only, valid from an hour ago for `validDays`.
CertificatePem makeSelfSignedCertificate(long validDays = 730);

}  // namespace merova::loopback
