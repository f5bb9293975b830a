#pragma once
// The portable half of OpenID Connect sign-in: PKCE, the authorization
// address, and readers for what the provider sends (the discovery document,
// the form posted to the redirect listener, the token answer, the `user`
// field). Everything read here comes from outside and is checked before use.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace platform::oidc {

// Caps on what the provider may send.
inline constexpr std::size_t kMaxFormBytes = 64 * 1024;
inline constexpr std::size_t kMaxFormFields = 32;
inline constexpr std::size_t kMaxAnswerBytes = 256 * 1024;
inline constexpr int kMaxAnswerDepth = 16;

// `bytes` random bytes as unpadded Base64url (the operating system's generator).
std::string randomToken(std::size_t bytes = 32);
// Base64url without padding.
std::string base64url(std::string_view bytes);
// The S256 code challenge of a verifier: Base64url(SHA-256(verifier)).
std::string codeChallenge(std::string_view verifier);

// application/x-www-form-urlencoded, percent escapes and '+' decoded. nullopt
// when it is larger than kMaxFormBytes, has more than kMaxFormFields fields,
// a malformed escape, a NUL, an empty or a repeated name.
std::optional<std::map<std::string, std::string>> parseForm(std::string_view text);
// The same encoding for writing: unreserved characters kept, all else escaped.
std::string formEncode(std::string_view text);
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields);

struct Discovery {
  std::string issuer;
  std::string authorizationEndpoint;
  std::string tokenEndpoint;
  std::string jwksUri;
  std::optional<std::string> userinfoEndpoint;  // not every provider has one
};

// Where the discovery document of a provider is.
std::string discoveryAddress(const std::string& provider);
// The document, if it is a JSON object from the provider named (issuer equal to
// `provider`), its three endpoints (and the userinfo endpoint, when it names
// one) https addresses without user-info, and it does not rule out form_post
// or S256. Errors are InvalidResponse.
Result<Discovery> parseDiscovery(std::string_view text, const std::string& provider);

struct AuthorizationParameters {
  std::string clientId;
  std::string redirectUri;
  std::string scope;  // space-separated
  std::string state;
  std::string nonce;
  std::string codeChallenge;
};
std::string authorizationAddress(const std::string& endpoint, const AuthorizationParameters& p);

// What the provider posted to the redirect listener.
struct Callback {
  std::string state;
  std::optional<std::string> code;   // on success
  std::optional<std::string> error;  // the provider's error code otherwise
  std::optional<std::string> user;   // JSON, on a user's first authorization only
};
// nullopt when the form does not parse, has no state, or has neither code nor error.
std::optional<Callback> parseCallback(std::string_view formText);

// The posted `user` field: {"name": {"firstName", "lastName"}, "email"}.
struct UserDetails {
  std::optional<std::string> email;
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
};
// nullopt when it is not a JSON object; fields of other types are left out.
std::optional<UserDetails> parseUser(std::string_view json);

// The token endpoint's answer: the identity token (and the access token, when
// there is one), or the provider's error code (its `error` field), or
// InvalidResponse.
struct TokenAnswer {
  std::optional<std::string> idToken;
  std::optional<std::string> accessToken;
  std::optional<std::string> error;
};
Result<TokenAnswer> parseTokenAnswer(std::string_view text);

// The userinfo endpoint's answer, for the user the verified token names:
// nullopt when it is over kMaxAnswerBytes or kMaxAnswerDepth, not a JSON
// object, its `sub` is not `subject`, or `email`, `given_name` or
// `family_name` is there but neither a text nor null (null is left out).
std::optional<UserDetails> parseUserInfo(std::string_view text, std::string_view subject);

// The sign-in port's code for an OAuth error code the provider sends.
int authorizationErrorFor(std::string_view providerError);

}  // namespace platform::oidc
