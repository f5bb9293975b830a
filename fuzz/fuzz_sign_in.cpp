// The sign-in's outside input: the identity token from the provider, and the
// names and e-mail that go into the page's script.
#include <cstdint>
#include <string>

#include "platform/JsonWebToken.h"
#include "shell/AppleIDSignIn.h"

namespace {

// Nothing in the escaped text may end a single-quoted string or its line.
void checkEscaped(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      if (++i == s.size()) __builtin_trap();  // a lone backslash would take the closing quote
      continue;
    }
    if (c == '\'' || c == '"' || c < 0x20 || c == 0x7F) __builtin_trap();
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto reading = platform::jwt::readUnverified(text);
  if (reading.ok() && (!reading.header.is_object() || !reading.payload.is_object())) __builtin_trap();
  if (reading.ok() && size > platform::jwt::kMaxTokenBytes) __builtin_trap();
  const auto email = platform::jwt::emailClaim(text);
  if (email && !reading.ok()) __builtin_trap();
  if (auto octets = platform::jwt::decodeBase64Url(text))
    if (octets->size() > size) __builtin_trap();

  const std::string escaped = shell::escapeForSingleQuotedJavaScript(text);
  checkEscaped(escaped);
  if (escaped.size() < size) __builtin_trap();  // nothing is dropped
  const auto body = shell::makeBody(text, email, platform::auth::PersonNameComponents{text, std::nullopt});
  if (body.rfind("{'user':'", 0) != 0 || body.size() < 2 * escaped.size()) __builtin_trap();
  return 0;
}
