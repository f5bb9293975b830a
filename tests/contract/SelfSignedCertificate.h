#pragma once
// The contract tests' certificates come from the maker the demo store uses.
#include "loopback/SelfSignedCertificate.h"

namespace contract {
using merova::loopback::CertificatePem;
using merova::loopback::makeSelfSignedCertificate;
}  // namespace contract
