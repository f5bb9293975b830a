#include "platform/oidc/TokenVerifier.h"

#include <cjose/cjose.h>

#include <cstring>
#include <memory>

#include "platform/CappedJson.h"
#include "platform/auth/AppleIDAuthorization.h"
#include "platform/oidc/Oidc.h"

namespace platform::oidc {
namespace {

// An identity token is a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxTokenBytes = 16 * 1024;

Error invalid(std::string message) {
  return Error{ErrorDomain::Authorization, auth::authorization_error::InvalidResponse,
               "the identity token " + std::move(message)};
}

struct JwsRelease {
  void operator()(cjose_jws_t* jws) const { cjose_jws_release(jws); }
};
struct JwkRelease {
  void operator()(cjose_jwk_t* jwk) const { cjose_jwk_release(jwk); }
};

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

// The published key with this id, fit for the algorithm; null when there is none.
std::unique_ptr<cjose_jwk_t, JwkRelease> keyFor(const nlohmann::json& set, const std::string& kid,
                                                const std::string& alg) {
  auto keys = set.find("keys");
  if (keys == set.end() || !keys->is_array()) return nullptr;
  for (const auto& key : *keys) {
    if (!key.is_object() || text(key, "kid") != kid) continue;
    const auto kty = text(key, "kty");
    if (alg == "RS256" && kty != "RSA") continue;
    if (alg == "ES256" && (kty != "EC" || text(key, "crv") != "P-256")) continue;
    if (auto keyAlg = text(key, "alg"); keyAlg && *keyAlg != alg) continue;
    if (auto use = text(key, "use"); use && *use != "sig") continue;
    const std::string json = key.dump();
    cjose_err err{};
    std::unique_ptr<cjose_jwk_t, JwkRelease> jwk(cjose_jwk_import(json.data(), json.size(), &err));
    if (jwk) return jwk;
  }
  return nullptr;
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

// Three Base64url segments, only the signature may be empty ("alg": "none"
// has none; it is refused later, by name). cjose aborts on some other text,
// so it only ever sees this shape.
bool isCompactJws(std::string_view token) {
  int segments = 0;
  std::size_t length = 0;
  for (std::size_t i = 0; i <= token.size(); ++i) {
    if (i == token.size() || token[i] == '.') {
      // A length of 4n+1 is no Base64 at all.
      if ((length == 0 && segments < 2) || length % 4 == 1) return false;
      ++segments;
      length = 0;
      continue;
    }
    const char c = token[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
    ++length;
  }
  return segments == 3;
}

}  // namespace

Result<VerifiedToken> verifyIdentityToken(std::string_view token, std::string_view jwks, const Expectations& expected) {
  if (token.empty() || token.size() > kMaxTokenBytes) return invalid("is empty or too large");
  if (!isCompactJws(token)) return invalid("is not a signed JSON Web Token");
  cjose_err err{};
  std::unique_ptr<cjose_jws_t, JwsRelease> jws(cjose_jws_import(token.data(), token.size(), &err));
  if (!jws) return invalid("is not a signed JSON Web Token");
  cjose_header_t* header = cjose_jws_get_protected(jws.get());
  const char* algText = header ? cjose_header_get(header, CJOSE_HDR_ALG, &err) : nullptr;
  const std::string alg = algText ? algText : "";
  // Only the provider's asymmetric signatures: never "none", never a shared secret.
  if (alg != "RS256" && alg != "ES256") return invalid("is signed with an algorithm not accepted: \"" + alg + "\"");
  const char* kidText = header ? cjose_header_get(header, CJOSE_HDR_KID, &err) : nullptr;
  if (!kidText || !*kidText) return invalid("names no key id");

  auto set = json::parseCapped(jwks, kMaxAnswerBytes, kMaxAnswerDepth);
  if (!set || !set->is_object()) return invalid("cannot be checked: the provider's key set is not a JSON object");
  auto key = keyFor(*set, kidText, alg);
  if (!key) return invalid("names a key the provider does not publish");
  if (!cjose_jws_verify(jws.get(), key.get(), &err)) return invalid("has a signature that does not verify");

  uint8_t* plain = nullptr;
  size_t plainLength = 0;
  if (!cjose_jws_get_plaintext(jws.get(), &plain, &plainLength, &err) || !plain)
    return invalid("has no payload");
  auto claims = json::parseCapped(std::string_view(reinterpret_cast<const char*>(plain), plainLength),
                                  kMaxTokenBytes, kMaxAnswerDepth);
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
