#pragma once
// Reads a JSON Web Token's header and payload without checking its
// signature: for claims that only label what a verified source already
// gave (the e-mail of a sign-in). Never trust a claim read here for a
// decision about who someone is.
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

// Exactly three dot-separated Base64url segments whose first two are JSON
// objects; the third (the signature) is decoded but not looked at.
TokenReading readUnverified(std::string_view token);

// The payload's "email" claim when it is a string; nullopt otherwise, and
// for a token that does not read.
std::optional<std::string> emailClaim(std::string_view token);

}  // namespace platform::jwt
