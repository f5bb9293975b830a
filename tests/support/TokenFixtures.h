#pragma once
// JSON Web Tokens for tests: the segments are real Base64url, the
// signature is whatever the test says (nobody here checks it).
#include <string>
#include <string_view>

namespace token_fixtures {

inline std::string base64Url(std::string_view octets) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : octets) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
  return out;
}

inline std::string token(std::string_view headerJson, std::string_view payloadJson,
                         std::string_view signature = "not-checked") {
  return base64Url(headerJson) + "." + base64Url(payloadJson) + "." + base64Url(signature);
}

inline std::string tokenWithEmail(const std::string& email) {
  return token(R"({"alg":"RS256","kid":"k1"})",
               R"({"iss":"https://appleid.example","sub":"u1","email":")" + email + R"("})");
}

}  // namespace token_fixtures
