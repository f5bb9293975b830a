// The identity token's verification: only a token signed by a published key,
// from the provider, for this client and this sign-in, and not expired, passes.
#include <cjose/cjose.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "SigningKey.h"
#include "platform/auth/AppleIDAuthorization.h"
#include "platform/oidc/Oidc.h"
#include "platform/oidc/TokenVerifier.h"

namespace {

using merova::store::SigningKey;
using platform::oidc::Expectations;
using platform::oidc::verifyIdentityToken;
using nlohmann::json;

constexpr std::int64_t kNow = 1'800'000'000;
const std::string kIssuer = "https://127.0.0.1:8443/appleid";
const std::string kClient = "com.merova.shop";
const std::string kNonce = "n-0S6_WzA2Mj";

json goodClaims() {
  return {{"iss", kIssuer}, {"aud", kClient},     {"exp", kNow + 600}, {"iat", kNow},
          {"sub", "001234.abc"}, {"nonce", kNonce}, {"email", "jimin.kim@merova.example"}};
}

Expectations expected() { return {kIssuer, kClient, kNonce, kNow, 60}; }

// Keys made once: RSA generation is slow.
const SigningKey& providerKey() {
  static SigningKey key = SigningKey::generate();
  return key;
}
const SigningKey& strangerKey() {
  static SigningKey key = SigningKey::generate();
  return key;
}

std::string withClaims(json change) {
  json claims = goodClaims();
  for (auto& [k, v] : change.items()) {
    if (v.is_null()) claims.erase(k);
    else claims[k] = v;
  }
  return providerKey().sign(claims);
}

// The stranger's signature under the provider's key id: a forged token.
std::string forged() {
  json key = json::parse(strangerKey().privateJson());
  key["kid"] = providerKey().keyId();
  return SigningKey::fromJson(key.dump()).sign(goodClaims());
}

std::string unsignedToken() {
  const json header = {{"alg", "none"}, {"kid", providerKey().keyId()}};
  return platform::oidc::base64url(header.dump()) + "." + platform::oidc::base64url(goodClaims().dump()) + ".";
}

// A token with a shared-secret signature whose secret is the provider's public key text.
std::string hmacToken() {
  const std::string secret = providerKey().publicKeySet()["keys"][0].dump();
  cjose_err err{};
  cjose_jwk_t* jwk = cjose_jwk_create_oct_spec(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), &err);
  cjose_jwk_set_kid(jwk, providerKey().keyId().data(), providerKey().keyId().size(), &err);
  cjose_header_t* header = cjose_header_new(&err);
  cjose_header_set(header, CJOSE_HDR_ALG, CJOSE_HDR_ALG_HS256, &err);
  cjose_header_set(header, CJOSE_HDR_KID, providerKey().keyId().c_str(), &err);
  const std::string payload = goodClaims().dump();
  cjose_jws_t* jws =
      cjose_jws_sign(jwk, header, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &err);
  const char* compact = nullptr;
  std::string out;
  if (jws && cjose_jws_export(jws, &compact, &err) && compact) out = compact;
  cjose_jws_release(jws);
  cjose_header_release(header);
  cjose_jwk_release(jwk);
  return out;
}

std::string swappedPayload() {
  const std::string good = withClaims({});
  const std::string other = platform::oidc::base64url(goodClaims().dump().replace(0, 1, "{\"admin\":true,"));
  const auto first = good.find('.'), second = good.find('.', first + 1);
  return good.substr(0, first + 1) + other + good.substr(second);
}

struct Row {
  const char* name;
  std::string (*token)();
  const char* refusedFor;  // a part of the refusal's message; null: it passes
};

const Row kRows[] = {
    {"good token", [] { return withClaims({}); }, nullptr},
    {"wrong signature", forged, "does not verify"},
    {"payload changed after signing", swappedPayload, "does not verify"},
    {"wrong issuer", [] { return withClaims({{"iss", "https://appleid.apple.com"}}); }, "another issuer"},
    {"wrong audience", [] { return withClaims({{"aud", "com.other.app"}}); }, "another client"},
    {"wrong nonce", [] { return withClaims({{"nonce", "another-sign-in"}}); }, "(nonce)"},
    {"expired", [] { return withClaims({{"exp", kNow - 61}}); }, "has expired"},
    {"alg none", unsignedToken, "\"none\""},
    {"HS256 keyed with the public key", hmacToken, "\"HS256\""},
    {"key id the provider does not publish", [] { return strangerKey().sign(goodClaims()); }, "does not publish"},
    {"no expiry", [] { return withClaims({{"exp", nullptr}}); }, "no expiry"},
    {"no nonce", [] { return withClaims({{"nonce", nullptr}}); }, "(nonce)"},
    {"no subject", [] { return withClaims({{"sub", nullptr}}); }, "no user"},
    {"issued in the future", [] { return withClaims({{"iat", kNow + 3600}}); }, "in the future"},
    {"audience list without us", [] { return withClaims({{"aud", {"a", "b"}}}); }, "another client"},
    {"two segments", [] { return withClaims({}).substr(0, withClaims({}).rfind('.')); }, "not a signed"},
    {"not a token", [] { return std::string("hello"); }, "not a signed"},
    // Text the library itself would abort on.
    {"form text around a token", [] { return std::string("state=-1&error=x,\"id_token\":\"eyJhbGciOiJSUzI1NiJ9.e30.c2ln\"_a"); }, "not a signed"},
    {"a segment of 4n+1 characters", [] { return std::string("eyJhbGciOiJSUzI1NiJ9.e30.c2lnZ"); }, "not a signed"},
    {"four segments", [] { return withClaims({}) + ".e30"; }, "not a signed"},
};

TEST(IdentityToken, OnlyTheGoodTokenPasses) {
  const std::string jwks = providerKey().publicKeySet().dump();
  for (const Row& row : kRows) {
    auto result = verifyIdentityToken(row.token(), jwks, expected());
    EXPECT_EQ(result.ok(), row.refusedFor == nullptr) << row.name << (result.ok() ? "" : ": " + result.error().message);
    if (!result.ok() && row.refusedFor) {
      // Refused by the check the row is about, not by an earlier one.
      EXPECT_NE(result.error().message.find(row.refusedFor), std::string::npos) << row.name << ": " << result.error().message;
      EXPECT_EQ(result.error().domain, platform::ErrorDomain::Authorization) << row.name;
      EXPECT_EQ(result.error().code, platform::auth::authorization_error::InvalidResponse) << row.name;
    }
  }
}

TEST(IdentityToken, TheGoodTokenGivesItsSubjectAndEmail) {
  auto result = verifyIdentityToken(withClaims({}), providerKey().publicKeySet().dump(), expected());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value().subject, "001234.abc");
  EXPECT_EQ(result.value().email, "jimin.kim@merova.example");
}

TEST(IdentityToken, ExpiryAllowsTheLeewayAndNoMore) {
  const std::string jwks = providerKey().publicKeySet().dump();
  EXPECT_TRUE(verifyIdentityToken(withClaims({{"exp", kNow - 60}}), jwks, expected()).ok());
  EXPECT_FALSE(verifyIdentityToken(withClaims({{"exp", kNow - 61}}), jwks, expected()).ok());
}

TEST(IdentityToken, AnES256TokenFromAPublishedP256KeyPasses) {
  cjose_err err{};
  cjose_jwk_t* jwk = cjose_jwk_create_EC_random(CJOSE_JWK_EC_P_256, &err);
  ASSERT_NE(jwk, nullptr);
  ASSERT_TRUE(cjose_jwk_set_kid(jwk, "ec-1", 4, &err));
  char* priv = cjose_jwk_to_json(jwk, true, &err);
  char* pub = cjose_jwk_to_json(jwk, false, &err);
  cjose_header_t* header = cjose_header_new(&err);
  cjose_header_set(header, CJOSE_HDR_ALG, CJOSE_HDR_ALG_ES256, &err);
  cjose_header_set(header, CJOSE_HDR_KID, "ec-1", &err);
  const std::string payload = goodClaims().dump();
  cjose_jws_t* jws =
      cjose_jws_sign(jwk, header, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &err);
  const char* compact = nullptr;
  ASSERT_TRUE(jws && cjose_jws_export(jws, &compact, &err));
  const std::string token = compact;
  const json set = {{"keys", {json::parse(pub)}}};
  EXPECT_TRUE(verifyIdentityToken(token, set.dump(), expected()).ok());
  // The same key published as RSA's algorithm does not verify it.
  json wrongAlg = set;
  wrongAlg["keys"][0]["alg"] = "RS256";
  EXPECT_FALSE(verifyIdentityToken(token, wrongAlg.dump(), expected()).ok());
  cjose_jws_release(jws);
  cjose_header_release(header);
  cjose_get_dealloc()(priv);
  cjose_get_dealloc()(pub);
  cjose_jwk_release(jwk);
}

TEST(IdentityToken, AKeySetThatIsNotJsonVerifiesNothing) {
  for (const std::string& jwks : std::vector<std::string>{"", "[]", "{\"keys\": 3}", std::string(300, '[') + std::string(300, ']'),
                                 "{\"keys\": [{\"kid\": \"x\"}]}"})
    EXPECT_FALSE(verifyIdentityToken(withClaims({}), jwks, expected()).ok()) << jwks.substr(0, 40);
}

TEST(IdentityToken, AnErrorNeverCarriesTheToken) {
  const std::string token = withClaims({{"iss", "https://evil.example"}});
  auto result = verifyIdentityToken(token, providerKey().publicKeySet().dump(), expected());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message.find(token.substr(token.rfind('.') + 1, 20)), std::string::npos);
  EXPECT_EQ(result.error().message.find("evil"), std::string::npos);
}

}  // namespace
