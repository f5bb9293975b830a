#pragma once
#include <string>

namespace contract {

struct CertificatePem {
  std::string certificate, key;
};

// A fresh self-signed certificate for 127.0.0.1 and localhost; empty on failure.
CertificatePem makeSelfSignedCertificate();

}  // namespace contract
