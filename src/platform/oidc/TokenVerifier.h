#pragma once
// Verifies an identity token (a signed JSON Web Token) with GnuTLS: the
// signature against the provider's published keys (RS256 with a key of at
// least 2048 bits or ES256 on P-256 only, the key named by the token's key
// id), then the claims. Nothing of the token is put in an error message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace platform::oidc {

struct Expectations {
  std::string issuer;
  std::string audience;  // the client id
  std::string nonce;
  std::int64_t now = 0;           // seconds since the epoch
  std::int64_t leewaySeconds = 60;  // for clocks a little apart
};

struct VerifiedToken {
  std::string subject;
  std::optional<std::string> email;
};

// jwks: the provider's key set document. Errors are InvalidResponse.
Result<VerifiedToken> verifyIdentityToken(std::string_view token, std::string_view jwks, const Expectations& expected);

}  // namespace platform::oidc
