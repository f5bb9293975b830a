#include "platform/oidc/TokenVerifier.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <memory>

#include "platform/CappedJson.h"
#include "platform/JsonWebToken.h"
#include "platform/auth/AppleIDAuthorization.h"
#include "platform/oidc/Oidc.h"

namespace platform::oidc {
namespace {

// Below 2048 bits an RSA key can be factored by a determined attacker.
constexpr unsigned kMinRsaBits = 2048;
// Bigger keys and exponents only make each verification slower: providers use
// 2048 to 4096 bits and 65537.
constexpr unsigned kMaxRsaBits = 16384;
constexpr std::size_t kMaxRsaExponentBytes = 4;
// A P-256 coordinate, and each of ES256's r and s, is 32 bytes.
constexpr std::size_t kP256Bytes = 32;

Error invalid(std::string message) {
  return Error{ErrorDomain::Authorization, auth::authorization_error::InvalidResponse,
               "the identity token " + std::move(message)};
}

struct PubkeyRelease {
  void operator()(gnutls_pubkey_t key) const { gnutls_pubkey_deinit(key); }
};
using Pubkey = std::unique_ptr<gnutls_pubkey_st, PubkeyRelease>;

// GnuTLS reads through a non-const pointer but does not write.
gnutls_datum_t datum(std::string_view bytes) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), static_cast<unsigned>(bytes.size())};
}

std::optional<std::string> text(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> seconds(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double v = it->get<double>();
    if (v > -1e15 && v < 1e15) return static_cast<std::int64_t>(v);
  }
  return std::nullopt;
}

// A key's Base64url field as octets; nullopt when missing, empty or not Base64url.
std::optional<std::string> octets(const nlohmann::json& key, const char* name) {
  auto value = text(key, name);
  if (!value) return std::nullopt;
  auto bytes = jwt::decodeBase64Url(*value);
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

// The public key of a JSON Web Key already matched to `alg`; null when its
// fields are missing or malformed, or it is too weak or too costly to use.
Pubkey importKey(const nlohmann::json& key, const std::string& alg) {
  gnutls_pubkey_t raw = nullptr;
  if (gnutls_pubkey_init(&raw) < 0) return nullptr;
  Pubkey pub(raw);
  if (alg == "RS256") {
    const auto n = octets(key, "n"), e = octets(key, "e");
    if (!n || !e || e->size() > kMaxRsaExponentBytes) return nullptr;
    const gnutls_datum_t modulus = datum(*n), exponent = datum(*e);
    if (gnutls_pubkey_import_rsa_raw(raw, &modulus, &exponent) < 0) return nullptr;
    unsigned bits = 0;
    if (gnutls_pubkey_get_pk_algorithm(raw, &bits) != GNUTLS_PK_RSA || bits < kMinRsaBits || bits > kMaxRsaBits)
      return nullptr;
    return pub;
  }
  const auto x = octets(key, "x"), y = octets(key, "y");
  if (!x || !y || x->size() != kP256Bytes || y->size() != kP256Bytes) return nullptr;
  const gnutls_datum_t xs = datum(*x), ys = datum(*y);
  // A point off the curve is refused when it is used, by the verification.
  if (gnutls_pubkey_import_ecc_raw(raw, GNUTLS_ECC_CURVE_SECP256R1, &xs, &ys) < 0) return nullptr;
  return pub;
}

// The published key with this id, fit for the algorithm; null when there is none.
Pubkey keyFor(const nlohmann::json& set, const std::string& kid, const std::string& alg) {
  auto keys = set.find("keys");
  if (keys == set.end() || !keys->is_array()) return nullptr;
  for (const auto& key : *keys) {
    if (!key.is_object() || text(key, "kid") != kid) continue;
    const auto kty = text(key, "kty");
    if (alg == "RS256" && kty != "RSA") continue;
    if (alg == "ES256" && (kty != "EC" || text(key, "crv") != "P-256")) continue;
    if (auto keyAlg = text(key, "alg"); keyAlg && *keyAlg != alg) continue;
    if (auto use = text(key, "use"); use && *use != "sig") continue;
    if (auto pub = importKey(key, alg)) return pub;
  }
  return nullptr;
}

bool signatureVerifies(gnutls_pubkey_t key, const std::string& alg, std::string_view signingInput,
                       std::string_view signature) {
  const gnutls_datum_t data = datum(signingInput);
  if (alg == "RS256") {
    const gnutls_datum_t sig = datum(signature);
    return gnutls_pubkey_verify_data2(key, GNUTLS_SIGN_RSA_SHA256, 0, &data, &sig) >= 0;
  }
  // JWS writes ES256 as r||s, fixed width; GnuTLS reads the DER sequence.
  if (signature.size() != 2 * kP256Bytes) return false;
  const gnutls_datum_t r = datum(signature.substr(0, kP256Bytes)), s = datum(signature.substr(kP256Bytes));
  gnutls_datum_t der{};
  if (gnutls_encode_rs_value(&der, &r, &s) < 0) return false;
  const int verified = gnutls_pubkey_verify_data2(key, GNUTLS_SIGN_ECDSA_SHA256, 0, &data, &der);
  gnutls_free(der.data);
  return verified >= 0;
}

bool audienceMatches(const nlohmann::json& claims, const std::string& audience) {
  auto aud = claims.find("aud");
  if (aud == claims.end()) return false;
  if (aud->is_string()) return aud->get<std::string>() == audience;
  if (!aud->is_array()) return false;
  bool found = false;
  for (const auto& v : *aud) found = found || (v.is_string() && v.get<std::string>() == audience);
  // With other audiences too, the token must say it was issued to us.
  return found && (aud->size() == 1 || text(claims, "azp") == audience);
}

}  // namespace

Result<VerifiedToken> verifyIdentityToken(std::string_view token, std::string_view jwks, const Expectations& expected) {
  // An identity token is a few hundred bytes; anything near the cap is not one.
  if (token.empty() || token.size() > jwt::kMaxTokenBytes) return invalid("is empty or too large");
  // Only the signature may be empty ("alg": "none" has none; it is refused later, by name).
  const jwt::CompactToken parts = jwt::splitCompact(token);
  if (!parts.ok() || parts.header.empty() || parts.payload.empty()) return invalid("is not a signed JSON Web Token");
  auto header = json::parseCapped(parts.header, jwt::kMaxTokenBytes, kMaxAnswerDepth);
  if (!header || !header->is_object()) return invalid("is not a signed JSON Web Token");
  const std::string alg = text(*header, "alg").value_or("");
  // Only the provider's asymmetric signatures: never "none", never a shared secret.
  if (alg != "RS256" && alg != "ES256") return invalid("is signed with an algorithm not accepted: \"" + alg + "\"");
  const auto kid = text(*header, "kid");
  if (!kid || kid->empty()) return invalid("names no key id");
  // We understand no extension, so a token that names any, or names none in an empty list, is refused.
  if (header->contains("crit")) return invalid("names critical header extensions");

  auto set = json::parseCapped(jwks, kMaxAnswerBytes, kMaxAnswerDepth);
  if (!set || !set->is_object()) return invalid("cannot be checked: the provider's key set is not a JSON object");
  auto key = keyFor(*set, *kid, alg);
  if (!key) return invalid("names a key the provider does not publish");
  // Signed are the segments as sent, not a re-encoding of what they decode to.
  if (!signatureVerifies(key.get(), alg, parts.signingInput, parts.signature))
    return invalid("has a signature that does not verify");

  auto claims = json::parseCapped(parts.payload, jwt::kMaxTokenBytes, kMaxAnswerDepth);
  if (!claims || !claims->is_object()) return invalid("payload is not a JSON object");
  if (text(*claims, "iss") != expected.issuer) return invalid("comes from another issuer");
  if (!audienceMatches(*claims, expected.audience)) return invalid("was issued to another client");
  const auto exp = seconds(*claims, "exp");
  if (!exp) return invalid("has no expiry");
  if (expected.now > *exp + expected.leewaySeconds) return invalid("has expired");
  if (auto iat = seconds(*claims, "iat"); iat && *iat > expected.now + expected.leewaySeconds)
    return invalid("was issued in the future");
  if (text(*claims, "nonce") != expected.nonce) return invalid("answers another sign-in (nonce)");
  auto subject = text(*claims, "sub");
  if (!subject || subject->empty()) return invalid("names no user");
  return VerifiedToken{*subject, text(*claims, "email")};
}

}  // namespace platform::oidc
