/*
 * Makes, loads and stores an RSA key through cjose, and signs JSON claims with it. One object owns
 * the cjose key handle: moves hand it over and the destructor releases it. A key comes either from
 * generation or from JSON, and the directory-based route picks between the two and saves a new key
 * before returning it. Failures in these steps are thrown as std::runtime_error, after the C
 * resources held at that point have been released.
 */
#include "SigningKey.h"

#include <cjose/cjose.h>
#include <glib.h>
#include <openssl/crypto.h>

#include <stdexcept>
#include <utility>

#include "platform/oidc/Oidc.h"

namespace merova::store {
namespace {

std::runtime_error failure(const std::string& what, const cjose_err& err) {
  return std::runtime_error(what + ": " + (err.message ? err.message : "unknown error"));
}

}  // namespace

// Takes ownership of the handle. The key id is read once and copied, and stays empty when the key
// has none, which fromJson relies on to reject such a key.
SigningKey::SigningKey(cjose_jwk_t* jwk) : jwk_(jwk) {
  cjose_err err{};
  const char* kid = cjose_jwk_get_kid(jwk_, &err);
  kid_ = kid ? kid : "";
}

SigningKey::~SigningKey() {
  if (jwk_) cjose_jwk_release(jwk_);
}

// The source is left with a null handle, which its destructor skips, so the key is released once.
SigningKey::SigningKey(SigningKey&& other) noexcept
    : jwk_(std::exchange(other.jwk_, nullptr)), kid_(std::move(other.kid_)) {}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
  if (this != &other) {
    if (jwk_) cjose_jwk_release(jwk_);
    jwk_ = std::exchange(other.jwk_, nullptr);
    kid_ = std::move(other.kid_);
  }
  return *this;
}

SigningKey SigningKey::generate() {
  static const uint8_t kExponent[] = {0x01, 0x00, 0x01};
  cjose_err err{};
  cjose_jwk_t* jwk = cjose_jwk_create_RSA_random(2048, kExponent, sizeof kExponent, &err);
  if (!jwk) throw failure("cannot make the sign-in provider's key", err);
  const std::string kid = "merova-" + platform::oidc::randomToken(9);
  // The id must be set before the handle is wrapped, because the constructor reads it. No
  // SigningKey owns the handle yet, so the failure path has to release it by hand.
  if (!cjose_jwk_set_kid(jwk, kid.data(), kid.size(), &err)) {
    cjose_jwk_release(jwk);
    throw failure("cannot name the sign-in provider's key", err);
  }
  return SigningKey(jwk);
}

SigningKey SigningKey::fromJson(const std::string& json) {
  cjose_err err{};
  cjose_jwk_t* jwk = cjose_jwk_import(json.data(), json.size(), &err);
  if (!jwk) throw failure("the sign-in provider's key is not a JSON Web Key", err);
  // Wrapped before the checks, so that the throw below releases the handle through the destructor.
  SigningKey key(jwk);
  if (cjose_jwk_get_kty(jwk, &err) != CJOSE_JWK_KTY_RSA || key.kid_.empty())
    throw std::runtime_error("the sign-in provider's key is not an RSA key with a key id");
  return key;
}

SigningKey SigningKey::inDir(const std::string& dir) {
  if (dir.empty()) return generate();
  const std::string path = dir + "/appleid-key.json";
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    std::string json(contents, length);
    // The buffer holds the private key, so it is wiped before it is freed; OPENSSL_cleanse is not
    // optimised away as a plain memset could be.
    OPENSSL_cleanse(contents, length);
    g_free(contents);
    return fromJson(json);
  }
  SigningKey key = generate();
  std::string json = key.privateJson();
  GError* error = nullptr;
  // Renamed into place: a crash never leaves half a key behind.
  const bool written = g_file_set_contents_full(path.c_str(), json.data(), static_cast<gssize>(json.size()),
                                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error);
  // Wiped before the result is looked at, so this buffer is cleared on the failure path as well.
  OPENSSL_cleanse(json.data(), json.size());
  if (!written) {
    std::string message = "cannot write '" + path + "': " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
  return key;
}

// The result includes the private parts, so the caller should wipe its copy after use, as inDir
// does after writing.
std::string SigningKey::privateJson() const {
  cjose_err err{};
  char* json = cjose_jwk_to_json(jwk_, true, &err);
  if (!json) throw failure("cannot write the sign-in provider's key", err);
  std::string out(json);
  OPENSSL_cleanse(json, out.size());
  // cjose allocated the text, so it goes back through cjose's own deallocator.
  cjose_get_dealloc()(json);
  return out;
}

nlohmann::json SigningKey::publicKeySet() const {
  cjose_err err{};
  // Passing false leaves the private fields out of the export.
  char* json = cjose_jwk_to_json(jwk_, false, &err);
  if (!json) throw failure("cannot write the sign-in provider's public key", err);
  nlohmann::json key = nlohmann::json::parse(json);
  cjose_get_dealloc()(json);
  key["use"] = "sig";
  key["alg"] = "RS256";
  return {{"keys", nlohmann::json::array({key})}};
}

std::string SigningKey::sign(const nlohmann::json& claims, const std::string& alg,
                             const nlohmann::json& extraHeader) const {
  cjose_err err{};
  cjose_header_t* header = cjose_header_new(&err);
  if (!header) throw failure("cannot sign", err);
  // ok carries the first failure forward, and the calls after it are skipped. A value in
  // extraHeader that is not a string also clears ok; it fills in no cjose error, so the exception
  // then says "unknown error".
  bool ok = cjose_header_set(header, CJOSE_HDR_ALG, alg.c_str(), &err) &&
            cjose_header_set(header, CJOSE_HDR_KID, kid_.c_str(), &err);
  for (const auto& [name, value] : extraHeader.items())
    ok = ok && value.is_string() && cjose_header_set(header, name.c_str(), value.get<std::string>().c_str(), &err);
  const std::string payload = claims.dump();
  cjose_jws_t* jws = ok ? cjose_jws_sign(jwk_, header, reinterpret_cast<const uint8_t*>(payload.data()),
                                         payload.size(), &err)
                        : nullptr;
  // The signature object keeps its own reference to the header, so ours can go whether or not
  // signing worked.
  cjose_header_release(header);
  const char* compact = nullptr;
  if (!jws || !cjose_jws_export(jws, &compact, &err) || !compact) {
    if (jws) cjose_jws_release(jws);
    throw failure("cannot sign", err);
  }
  // compact points into memory owned by jws, so it must be copied before the release.
  std::string out(compact);
  cjose_jws_release(jws);
  return out;
}

}  // namespace merova::store
