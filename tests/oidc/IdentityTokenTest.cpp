// The identity token's verification: only a token signed by a published key,
// from the provider, for this client and this sign-in, and not expired, passes.
#include <cjose/cjose.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "SigningKey.h"
#include "platform/JsonWebToken.h"
#include "platform/auth/AppleIDAuthorization.h"
#include "platform/oidc/Oidc.h"
#include "platform/oidc/TokenVerifier.h"

namespace {

using merova::store::SigningKey;
using platform::oidc::Expectations;
using platform::oidc::verifyIdentityToken;
using nlohmann::json;

// A fixed clock in seconds, handed to the verifier through `expected()`, so that no result depends
// on the day the test runs.
constexpr std::int64_t kNow = 1'800'000'000;
const std::string kIssuer = "https://127.0.0.1:8443/appleid";
const std::string kClient = "com.merova.shop";
const std::string kNonce = "n-0S6_WzA2Mj";

// The claims that satisfy `expected()`. The other tokens start from these and change as little as
// possible, so a refusal can be traced to that change.
json goodClaims() {
  return {{"iss", kIssuer}, {"aud", kClient},     {"exp", kNow + 600}, {"iat", kNow},
          {"sub", "001234.abc"}, {"nonce", kNonce}, {"email", "jimin.kim@merova.example"}};
}

// The last number is the leeway in seconds: with 60, an expiry of `kNow - 60` still passes and
// `kNow - 61` does not.
Expectations expected() { return {kIssuer, kClient, kNonce, kNow, 60}; }

// Keys made once: RSA generation is slow.
const SigningKey& providerKey() {
  // The function-local static is made at the first call and then shared, so tokens and published
  // key sets built at different moments agree on the key and its id.
  static SigningKey key = SigningKey::generate();
  return key;
}
const SigningKey& strangerKey() {
  static SigningKey key = SigningKey::generate();
  return key;
}

// Signs the good claims with some of them changed. A null value in `change` removes the claim, as
// `{"exp", nullptr}` does for the token without an expiry; another value replaces or adds one. An
// empty change gives the good token.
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
  // The private key goes through JSON because that is where its id can be replaced. With the
  // provider's id the verifier finds a published key, so the refusal must come from the signature
  // and not from an unknown key id.
  json key = json::parse(strangerKey().privateJson());
  key["kid"] = providerKey().keyId();
  return SigningKey::fromJson(key.dump()).sign(goodClaims());
}

// The closing dot leaves an empty third segment. The token thus still has three parts, and the row
// can expect a refusal that names the algorithm instead of one for the token's shape.
std::string unsignedToken() {
  const json header = {{"alg", "none"}, {"kid", providerKey().keyId()}};
  return platform::oidc::base64url(header.dump()) + "." + platform::oidc::base64url(goodClaims().dump()) + ".";
}

// Lets a `unique_ptr` give back its reference to a cjose key, as these keys are reference counted
// and not freed with `delete`.
struct JwkRelease {
  void operator()(cjose_jwk_t* jwk) const { cjose_jwk_release(jwk); }
};
using Jwk = std::unique_ptr<cjose_jwk_t, JwkRelease>;

// header.payload.signature made by cjose, which the verifier does not use: a
// cross-check. `extra` holds header fields beside alg and kid; "" when one
// could not be set, which no row accepts.
std::string cjoseSign(cjose_jwk_t* jwk, const char* alg, const std::string& kid, const json& claims,
                      const json& extra = json::object()) {
  cjose_err err{};
  cjose_header_t* header = cjose_header_new(&err);
  bool ok =
      cjose_header_set(header, CJOSE_HDR_ALG, alg, &err) && cjose_header_set(header, CJOSE_HDR_KID, kid.c_str(), &err);
  // The raw setter takes only lists and objects.
  for (const auto& [name, value] : extra.items())
    ok = ok && (value.is_string() ? cjose_header_set(header, name.c_str(), value.get<std::string>().c_str(), &err)
                                  : cjose_header_set_raw(header, name.c_str(), value.dump().c_str(), &err));
  const std::string payload = claims.dump();
  cjose_jws_t* jws =
      ok ? cjose_jws_sign(jwk, header, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &err)
         : nullptr;
  const char* compact = nullptr;
  std::string out;
  if (jws && cjose_jws_export(jws, &compact, &err) && compact) out = compact;
  cjose_jws_release(jws);
  cjose_header_release(header);
  return out;
}

json publicHalf(cjose_jwk_t* jwk) {
  cjose_err err{};
  // `false` leaves the private fields out of the JSON. The text is allocated by cjose and
  // therefore goes back through cjose's own deallocator, after it has been parsed.
  char* text = cjose_jwk_to_json(jwk, false, &err);
  json key = text ? json::parse(text) : json();
  cjose_get_dealloc()(text);
  return key;
}

// A token with a shared-secret signature whose secret is the provider's public key text.
std::string hmacToken() {
  // The secret is text that everybody can read in the key set. A verifier that let the token's
  // `alg` decide how the published key is used would accept this signature, so the row expects a
  // refusal that names HS256.
  const std::string secret = providerKey().publicKeySet()["keys"][0].dump();
  cjose_err err{};
  Jwk jwk(cjose_jwk_create_oct_spec(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), &err));
  return cjoseSign(jwk.get(), CJOSE_HDR_ALG_HS256, providerKey().keyId(), goodClaims());
}

// Puts another payload between the header and signature of a good token. Replacing the opening
// brace with `{"admin":true,` keeps the payload valid JSON, so only the signature can give the
// change away. `good.substr(second)` brings its own dot along.
std::string swappedPayload() {
  const std::string good = withClaims({});
  const std::string other = platform::oidc::base64url(goodClaims().dump().replace(0, 1, "{\"admin\":true,"));
  const auto first = good.find('.'), second = good.find('.', first + 1);
  return good.substr(0, first + 1) + other + good.substr(second);
}

// Splits at the first two dots only and expects both to be there; `joined` is the reverse. Tests
// use the pair to change one segment and leave the other two byte for byte as they were signed.
std::vector<std::string> segmentsOf(const std::string& token) {
  const auto first = token.find('.'), second = token.find('.', first + 1);
  return {token.substr(0, first), token.substr(first + 1, second - first - 1), token.substr(second + 1)};
}
std::string joined(const std::vector<std::string>& s) { return s[0] + "." + s[1] + "." + s[2]; }
std::string decoded(const std::string& segment) { return platform::jwt::decodeBase64Url(segment).value_or(""); }

// A header field added after signing, alg and kid left as they were.
std::string changedHeader() {
  // The token is signed with `typ` set to JWT, which then becomes JOSE. The header still parses
  // and still names the right algorithm and key, so the verifier gets as far as the signature,
  // which no longer matches the header's text.
  auto s = segmentsOf(providerKey().sign(goodClaims(), "RS256", {{"typ", "JWT"}}));
  json header = json::parse(decoded(s[0]));
  header["typ"] = "JOSE";
  s[0] = platform::oidc::base64url(header.dump());
  return joined(s);
}

// The provider's signature written in plain Base64's letters.
std::string plainBase64Signature() {
  // RS256 gives the same signature for the same input, so each attempt changes `jti` to get a
  // different one. The loop ends at the first signature that contains `-` or `_`, since only then
  // does the change of alphabet alter the text.
  for (int i = 0;; ++i) {
    auto s = segmentsOf(withClaims({{"jti", i}}));
    if (s[2].find_first_of("-_") == std::string::npos) continue;  // the same in both alphabets
    for (char& c : s[2]) c = c == '-' ? '+' : c == '_' ? '/' : c;
    return joined(s);
  }
}

// The provider's public key with some fields changed.
std::string providerSetWith(const json& change) {
  // Fields in `change` replace those of the same name in the set's first key; the others, the key
  // id among them, stay, so the token still points at this entry.
  json set = providerKey().publicKeySet();
  set["keys"][0].update(change);
  return set.dump();
}

// A P-256 key, published under its key id.
const std::string kEcKid = "ec-1";
// The static owns the key for the rest of the run, and callers get a borrowed pointer that they
// must not release. `esToken` and `ecSetWith` rely on getting the same key here, or the signature
// would not match the published half.
cjose_jwk_t* ecKey() {
  static Jwk key = [] {
    cjose_err err{};
    Jwk jwk(cjose_jwk_create_EC_random(CJOSE_JWK_EC_P_256, &err));
    cjose_jwk_set_kid(jwk.get(), kEcKid.data(), kEcKid.size(), &err);
    return jwk;
  }();
  return key.get();
}
std::string esToken() { return cjoseSign(ecKey(), CJOSE_HDR_ALG_ES256, kEcKid, goodClaims()); }
std::string ecSetWith(const json& change) {
  json key = publicHalf(ecKey());
  key.update(change);
  return json{{"keys", {key}}}.dump();
}
std::string ecSet() { return ecSetWith(json::object()); }
// A coordinate with a leading zero byte: the same number, not the fixed width.
std::string ecSetWithLongCoordinate(const char* name) {
  // `name` is "x" or "y". A P-256 coordinate takes 32 bytes, and the zero byte put in front makes
  // it 33 without changing the number.
  const std::string value = publicHalf(ecKey())[name].get<std::string>();
  return ecSetWith({{name, platform::oidc::base64url(std::string(1, '\0') + decoded(value))}});
}

// r||s with zero bytes put in: the same numbers to a reader that splits it without checking its width.
std::string esSignature(std::string (*reshape)(const std::string& rs)) {
  // Only the signature segment is rebuilt; header and payload keep their signed text. `reshape`
  // receives the raw 64 bytes, r in the first 32 and s in the last 32. It is a plain function
  // pointer, so the lambdas passed in cannot capture anything.
  auto s = segmentsOf(esToken());
  s[2] = platform::oidc::base64url(reshape(decoded(s[2])));
  return joined(s);
}

// An RSA key a bit short of 2048 bits, signing properly.
const std::string kShortKid = "short-1";
cjose_jwk_t* shortRsaKey() {
  static Jwk key = [] {
    static const uint8_t kExponent[] = {0x01, 0x00, 0x01};
    cjose_err err{};
    // One bit below 2048, with the usual exponent 65537 (bytes 01 00 01). The signature made with
    // this key is correct, so the key's size is what the row tests.
    Jwk jwk(cjose_jwk_create_RSA_random(2047, kExponent, sizeof kExponent, &err));
    cjose_jwk_set_kid(jwk.get(), kShortKid.data(), kShortKid.size(), &err);
    return jwk;
  }();
  return key.get();
}

// The size is passed separately because the octets contain zero bytes, at which a C string would
// end. `"\0\1\0\1"` with size 4 is 65537 with one leading zero and passes; the same number in 5
// bytes is refused.
std::string exponentOf(const char* octets, std::size_t size) {
  return providerSetWith({{"e", platform::oidc::base64url(std::string(octets, size))}});
}

// The provider's signature over a header with one field more.
std::string withHeaderField(const char* name, const json& value) {
  cjose_err err{};
  const std::string key = providerKey().privateJson();
  Jwk jwk(cjose_jwk_import(key.data(), key.size(), &err));
  return jwk ? cjoseSign(jwk.get(), CJOSE_HDR_ALG_RS256, providerKey().keyId(), goodClaims(), {{name, value}})
             : std::string();
}

// Token and key set are functions, so no key is generated and nothing is signed until the test
// calls them. The table itself holds only pointers.
struct Row {
  const char* name;
  std::string (*token)();
  const char* refusedFor;           // a part of the refusal's message; null: it passes
  std::string (*keys)() = nullptr;  // the provider's key set when null
};

const Row kRows[] = {
    {"good token", [] { return withClaims({}); }, nullptr},
    {"wrong signature", forged, "does not verify"},
    {"payload changed after signing", swappedPayload, "does not verify"},
    {"header changed after signing", changedHeader, "does not verify"},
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
    // Text that made a JOSE library abort.
    {"form text around a token", [] { return std::string("state=-1&error=x,\"id_token\":\"eyJhbGciOiJSUzI1NiJ9.e30.c2ln\"_a"); }, "not a signed"},
    {"a segment of 4n+1 characters", [] { return std::string("eyJhbGciOiJSUzI1NiJ9.e30.c2lnZ"); }, "not a signed"},
    {"four segments", [] { return withClaims({}) + ".e30"; }, "not a signed"},
    {"padded signature", [] { return withClaims({}) + "=="; }, "not a signed"},
    {"signature in plain Base64's letters", plainBase64Signature, "not a signed"},
    // Critical extensions: none is understood here, so none may be named.
    {"crit naming a registered claim", [] { return withHeaderField("crit", json::array({"exp"})); }, "critical"},
    {"crit empty", [] { return withHeaderField("crit", json::array()); }, "critical"},
    {"crit not a list", [] { return withHeaderField("crit", "x"); }, "critical"},
    {"another header field, signed", [] { return withHeaderField("typ", "JWT"); }, nullptr},
    {"key marked for encryption", [] { return withClaims({}); }, "does not publish",
     [] { return providerSetWith({{"use", "enc"}}); }},
    {"RSA key labelled as an EC key", [] { return withClaims({}); }, "does not publish",
     [] { return providerSetWith({{"kty", "EC"}}); }},
    {"RSA key of 2047 bits", [] { return cjoseSign(shortRsaKey(), CJOSE_HDR_ALG_RS256, kShortKid, goodClaims()); },
     "does not publish", [] { return json{{"keys", {publicHalf(shortRsaKey())}}}.dump(); }},
    {"RSA modulus beyond 16384 bits", [] { return withClaims({}); }, "does not publish",
     [] { return providerSetWith({{"n", platform::oidc::base64url(std::string(2049, '\xff'))}}); }},
    {"RSA exponent in 4 bytes", [] { return withClaims({}); }, nullptr, [] { return exponentOf("\0\1\0\1", 4); }},
    {"RSA exponent in 5 bytes", [] { return withClaims({}); }, "does not publish",
     [] { return exponentOf("\0\0\1\0\1", 5); }},
    {"ES256 from a published P-256 key", esToken, nullptr, ecSet},
    {"ES256 with the key published for RS256", esToken, "does not publish",
     [] { return ecSetWith({{"alg", "RS256"}}); }},
    {"ES256 with the EC key labelled RSA", esToken, "does not publish", [] { return ecSetWith({{"kty", "RSA"}}); }},
    {"ES256 with the key on another curve", esToken, "does not publish", [] { return ecSetWith({{"crv", "P-384"}}); }},
    {"ES256 with x in 33 bytes", esToken, "does not publish", [] { return ecSetWithLongCoordinate("x"); }},
    {"ES256 with y in 33 bytes", esToken, "does not publish", [] { return ecSetWithLongCoordinate("y"); }},
    {"ES256 signature with r and s each 33 bytes",
     [] { return esSignature([](const std::string& rs) { return '\0' + rs.substr(0, 32) + '\0' + rs.substr(32); }); },
     "does not verify", ecSet},
    {"ES256 signature with s in 33 bytes",
     [] { return esSignature([](const std::string& rs) { return rs.substr(0, 32) + '\0' + rs.substr(32); }); },
     "does not verify", ecSet},
};

TEST(IdentityToken, OnlyTheGoodTokenPasses) {
  const std::string providerSet = providerKey().publicKeySet().dump();
  for (const Row& row : kRows) {
    // Rows without a key set of their own use the provider's unchanged one, so their outcome
    // depends on the token alone.
    auto result = verifyIdentityToken(row.token(), row.keys ? row.keys() : providerSet, expected());
    EXPECT_EQ(result.ok(), row.refusedFor == nullptr) << row.name << (result.ok() ? "" : ": " + result.error().message);
    if (!result.ok() && row.refusedFor) {
      // Refused by the check the row is about, not by an earlier one.
      EXPECT_NE(result.error().message.find(row.refusedFor), std::string::npos) << row.name << ": " << result.error().message;
      // The refusals in the table share one domain and one code; only the message tells them
      // apart.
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

// Tests both sides of the limit: with `kNow` at 1800000000 and 60 seconds of leeway, an expiry of
// 1799999940 is the last that passes and 1799999939 the first that fails.
TEST(IdentityToken, ExpiryAllowsTheLeewayAndNoMore) {
  const std::string jwks = providerKey().publicKeySet().dump();
  EXPECT_TRUE(verifyIdentityToken(withClaims({{"exp", kNow - 60}}), jwks, expected()).ok());
  EXPECT_FALSE(verifyIdentityToken(withClaims({{"exp", kNow - 61}}), jwks, expected()).ok());
}

// The signature covers the segments as sent: a last letter whose unused low
// bits differ decodes to the same payload, and still does not verify.
TEST(IdentityToken, TheSignatureCoversTheTextNotWhatItDecodesTo) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<std::string> s;
  // A last letter has unused bits only when the segment's length is not a multiple of 4: two bits
  // at 4n+3 letters, four at 4n+2. Each round makes the payload one byte longer, so the second
  // round succeeds at the latest.
  for (std::string pad; s.empty() || s[1].size() % 4 == 0; pad += 'x') s = segmentsOf(withClaims({{"pad", pad}}));
  const std::string payload = s[1];
  char& last = s[1].back();
  // `last` refers into `s[1]`, so this edits the token itself, while `payload` keeps the earlier
  // text. Flipping the lowest bit of the letter's index touches an unused bit: "Zg" would become
  // "Zh", and both stand for "f". The alphabet string must therefore be in Base64url order, which
  // the lookup turns into values.
  last = kAlphabet[kAlphabet.find(last) ^ 1];
  ASSERT_EQ(decoded(s[1]), decoded(payload));
  ASSERT_NE(s[1], payload);
  auto result = verifyIdentityToken(joined(s), providerKey().publicKeySet().dump(), expected());
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("does not verify"), std::string::npos) << result.error().message;
}

// The sets go from no text at all, through JSON of the wrong shape and arrays nested 300 deep, to
// a key entry with an id and no key material. The token is good each time, so a pass could only
// come from how the set was read.
TEST(IdentityToken, AKeySetThatIsNotJsonVerifiesNothing) {
  for (const std::string& jwks : std::vector<std::string>{"", "[]", "{\"keys\": 3}", std::string(300, '[') + std::string(300, ']'),
                                 "{\"keys\": [{\"kid\": \"x\"}]}"})
    EXPECT_FALSE(verifyIdentityToken(withClaims({}), jwks, expected()).ok()) << jwks.substr(0, 40);
}

// The token carries a valid signature, so it is refused for its issuer, a value the token itself
// supplies. The message must contain neither the first 20 characters of the signature nor any part
// of that issuer's name.
TEST(IdentityToken, AnErrorNeverCarriesTheToken) {
  const std::string token = withClaims({{"iss", "https://evil.example"}});
  auto result = verifyIdentityToken(token, providerKey().publicKeySet().dump(), expected());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message.find(token.substr(token.rfind('.') + 1, 20)), std::string::npos);
  EXPECT_EQ(result.error().message.find("evil"), std::string::npos);
}

}  // namespace
