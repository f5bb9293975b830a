#pragma once
// The test provider's signing key (RSA, a JSON Web Key kept in the data
// folder) and the compact JSON Web Signatures it makes.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

typedef struct _cjose_jwk_int cjose_jwk_t;

namespace merova::store {

class SigningKey {
 public:
  // A fresh 2048-bit RSA key with a random key id.
  static SigningKey generate();
  // The key in `dir`/appleid-key.json, made and written (mode 0600) on first use; an
  // empty dir keeps a fresh key in memory. Throws std::runtime_error on failure.
  static SigningKey inDir(const std::string& dir);
  // A private JSON Web Key; throws std::runtime_error when it is not one.
  static SigningKey fromJson(const std::string& json);
  ~SigningKey();
  SigningKey(SigningKey&&) noexcept;
  SigningKey& operator=(SigningKey&&) noexcept;

  const std::string& keyId() const { return kid_; }
  // {"keys": [the public half]}.
  nlohmann::json publicKeySet() const;
  std::string privateJson() const;
  // header.payload.signature; `header` fields beside alg and kid are added as they are.
  std::string sign(const nlohmann::json& claims, const std::string& alg = "RS256",
                   const nlohmann::json& extraHeader = nlohmann::json::object()) const;

 private:
  explicit SigningKey(cjose_jwk_t* jwk);
  cjose_jwk_t* jwk_ = nullptr;
  std::string kid_;
};

}  // namespace merova::store
