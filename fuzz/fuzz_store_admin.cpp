// The demo store's admin guard and cookie reader take header lines from any
// client; its settings reader takes any body.
#include <glib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "AdminApi.h"
#include "RequestLog.h"
#include "Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // One "Name: value" per line; the store itself listens on 8443 here.
  merova::store::Request request{"POST", "/admin/settings", "", {}, "{}", {}};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  }
  const auto own = merova::store::ownOrigins(8443);
  const auto refusal = merova::store::refuseAdminRequest(request, own);
  if (refusal && refusal->status != 403 && refusal->status != 415) __builtin_trap();
  for (const auto& [name, value] : request.headers) {
    const bool foreign = g_ascii_strcasecmp(name.c_str(), "Origin") == 0 && value != own[0] && value != own[1];
    if (foreign && (!refusal || refusal->status != 403)) __builtin_trap();
  }
  (void)merova::store::parseCookies(request.headers);

  // All or nothing, and only the known answers for the consent popup.
  merova::store::Settings settings;
  settings.autoNavigate = "/kept";
  const std::string body(reinterpret_cast<const char*>(data), size);
  if (merova::store::applySettings(settings, body)) {
    if (settings.autoNavigate != "/kept" || settings.pushConsent != "ask") __builtin_trap();
  } else if (settings.pushConsent != "ask" && settings.pushConsent != "agree" && settings.pushConsent != "disagree") {
    __builtin_trap();
  }
  return 0;
}
