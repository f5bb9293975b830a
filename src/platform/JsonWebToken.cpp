/*
 * Takes a compact token apart in stages, each stopping at the first fault: size, dots, Base64url,
 * then JSON. splitCompact does the text stages and leaves the signature as raw octets;
 * readUnverified adds the JSON stage on top, and emailClaim picks one claim from its result. No
 * stage checks the signature.
 */
#include "platform/JsonWebToken.h"

#include <array>
#include <cstdint>

#include "platform/CappedJson.h"

namespace platform::jwt {
namespace {

constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> makeAlphabet() {
  // Values follow the alphabet's order: 'A' is 0, 'a' 26, '0' 52, '-' 62 and '_' 63. Everything
  // else stays kInvalid, including '+', '/' and the padding '='.
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  std::int8_t n = 0;
  for (char c = 'A'; c <= 'Z'; ++c) table[static_cast<unsigned char>(c)] = n++;
  for (char c = 'a'; c <= 'z'; ++c) table[static_cast<unsigned char>(c)] = n++;
  for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = n++;
  table[static_cast<unsigned char>('-')] = n++;
  table[static_cast<unsigned char>('_')] = n;
  return table;
}

constexpr auto kAlphabet = makeAlphabet();

std::optional<nlohmann::json> objectOf(const std::string& text) {
  auto parsed = json::parseCapped(text, kMaxTokenBytes, kMaxJsonDepth);
  // Valid JSON of another kind, such as an array or a bare string, is refused too, so callers can
  // look up members.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

}  // namespace

const char* describe(TokenFault fault) {
  switch (fault) {
    case TokenFault::None: return "ok";
    case TokenFault::TooLarge: return "too large";
    case TokenFault::NotThreeSegments: return "not three segments";
    case TokenFault::BadBase64Url: return "not Base64url";
    case TokenFault::HeaderNotObject: return "header is not a JSON object";
    case TokenFault::PayloadNotObject: return "payload is not a JSON object";
  }
  return "?";
}

std::optional<std::string> decodeBase64Url(std::string_view text) {
  // One character left over carries fewer than eight bits: no encoder makes that.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::int8_t v = kAlphabet[static_cast<unsigned char>(c)];
    if (v == kInvalid) return std::nullopt;
    // Old bits fall off the top of the unsigned word harmlessly, as only the low `count` bits are
    // still unread. "TWE" is 19, 22, 4: the second character completes 77 ('M'), the third 97
    // ('a'), and two bits are left over.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // Leftover low bits of the last character are dropped, as lenient decoders do.
  return out;
}

CompactToken splitCompact(std::string_view token) {
  CompactToken t;
  if (token.size() > kMaxTokenBytes) {
    t.fault = TokenFault::TooLarge;
    return t;
  }
  const auto first = token.find('.');
  // A missing first dot carries npos into `second`, so the one test below covers no dot, one dot
  // and, with its own search, more than two.
  const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    t.fault = TokenFault::NotThreeSegments;
    return t;
  }
  auto header = decodeBase64Url(token.substr(0, first));
  auto payload = decodeBase64Url(token.substr(first + 1, second - first - 1));
  auto signature = decodeBase64Url(token.substr(second + 1));
  if (!header || !payload || !signature) {
    t.fault = TokenFault::BadBase64Url;
    return t;
  }
  // Kept as the encoded text, first dot included: encoding the decoded segments again could
  // differ, because leftover bits were dropped.
  t.signingInput = token.substr(0, second);
  t.header = std::move(*header);
  t.payload = std::move(*payload);
  t.signature = std::move(*signature);
  return t;
}

TokenReading readUnverified(std::string_view token) {
  TokenReading r;
  const CompactToken parts = splitCompact(token);
  if (!parts.ok()) {
    r.fault = parts.fault;
    return r;
  }
  auto h = objectOf(parts.header);
  if (!h) {
    r.fault = TokenFault::HeaderNotObject;
    return r;
  }
  auto p = objectOf(parts.payload);
  if (!p) {
    r.fault = TokenFault::PayloadNotObject;
    return r;
  }
  // Moved in only once both have parsed, so a reading with a fault holds null for header and
  // payload.
  r.header = std::move(*h);
  r.payload = std::move(*p);
  return r;
}

std::optional<std::string> emailClaim(std::string_view token) {
  const TokenReading r = readUnverified(token);
  if (!r.ok()) return std::nullopt;
  const auto it = r.payload.find("email");
  // The type is tested first because get<std::string> throws on a number, null or other non-string
  // value.
  if (it == r.payload.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace platform::jwt
