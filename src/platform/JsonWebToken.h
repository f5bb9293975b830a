#pragma once
// Splits a JSON Web Token into its segments, and reads its header and
// payload without checking its signature: for claims that only label what
// a verified source already gave (the e-mail of a sign-in). Never trust a
// claim read here for a decision about who someone is; the sign-in's
// verifier (oidc/TokenVerifier) splits with splitCompact too.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace platform::jwt {

// Tokens are a few hundred bytes; the caps keep a hostile one cheap.
inline constexpr std::size_t kMaxTokenBytes = 16 * 1024;
inline constexpr int kMaxJsonDepth = 16;

enum class TokenFault {
  None,
  TooLarge,
  NotThreeSegments,
  BadBase64Url,
  HeaderNotObject,
  PayloadNotObject,
};

const char* describe(TokenFault fault);

struct TokenReading {
  TokenFault fault = TokenFault::None;
  nlohmann::json header, payload;  // both objects when fault is None
  bool ok() const { return fault == TokenFault::None; }
};

// The octets of unpadded Base64url text (RFC 4648 section 5), or nullopt
// for any other character, padding or an impossible length.
std::optional<std::string> decodeBase64Url(std::string_view text);

// The compact serialisation's three segments, decoded; any of them may be
// empty. signingInput is the first two as sent: what a signature covers.
struct CompactToken {
  TokenFault fault = TokenFault::None;  // None, TooLarge, NotThreeSegments or BadBase64Url
  std::string_view signingInput;
  std::string header, payload, signature;
  bool ok() const { return fault == TokenFault::None; }
};

// Exactly three dot-separated Base64url segments within kMaxTokenBytes.
// The views point into `token`.
CompactToken splitCompact(std::string_view token);

// Exactly three dot-separated Base64url segments whose first two are JSON
// objects; the third (the signature) is decoded but not looked at.
TokenReading readUnverified(std::string_view token);

// The payload's "email" claim when it is a string; nullopt otherwise, and
// for a token that does not read.
std::optional<std::string> emailClaim(std::string_view token);

}  // namespace platform::jwt
