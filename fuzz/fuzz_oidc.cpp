// What a sign-in provider (or anything posting to the loopback listener)
// sends: the posted form, the user field, the discovery document, the token
// answer, the userinfo answer, and an identity token with a key set.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/oidc/Oidc.h"
#include "platform/oidc/TokenVerifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace o = platform::oidc;
  if (auto form = o::parseForm(text)) {
    // What was read writes back to the same fields.
    auto again = o::parseForm(o::formBody({form->begin(), form->end()}));
    if (!again || *again != *form) __builtin_trap();
  }
  if (auto callback = o::parseCallback(text)) {
    if (callback->state.empty() || (!callback->code && !callback->error)) __builtin_trap();
    if (callback->user) (void)o::parseUser(*callback->user);
  }
  (void)o::parseUser(text);
  (void)o::parseDiscovery(text, "https://127.0.0.1:8443/appleid");
  (void)o::parseTokenAnswer(text);
  // Details only ever for the user asked about.
  if (o::parseUserInfo(text, "001234.abc")) {
    auto doc = nlohmann::json::parse(text, nullptr, false);
    auto sub = doc.is_object() ? doc.find("sub") : doc.end();
    if (sub == doc.end() || *sub != "001234.abc") __builtin_trap();
  }
  (void)o::authorizationErrorFor(text);
  // A token and a key set, split at the first NUL.
  const auto split = text.find('\0');
  const std::string token = text.substr(0, split);
  const std::string jwks = split == std::string::npos ? "{\"keys\":[]}" : text.substr(split + 1);
  auto verified = o::verifyIdentityToken(token, jwks, {"https://127.0.0.1:8443/appleid", "c", "n", 1800000000, 60});
  if (verified && verified.value().subject.empty()) __builtin_trap();
  return 0;
}
