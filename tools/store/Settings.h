#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace merova::store {

// Knobs the end-to-end tests turn at run time through /admin/settings.
struct Settings {
  // When set, the home page navigates itself to this path shortly after load.
  std::optional<std::string> autoNavigate;
  // Every answer outside the admin API waits at least this long: a store
  // on a slow network, for the start-up benchmark.
  unsigned delayMs = 0;
  // How the pages' push-consent popup is answered: "ask" leaves it to the
  // person at the window; "agree" or "disagree" answers it for them once the
  // push-messaging service knows a device.
  std::string pushConsent = "ask";
};

// The largest delay a setting or an answer may ask for.
inline constexpr unsigned kMaxSettingDelayMs = 120'000;

nlohmann::json settingsToJson(const Settings& settings);

// Applies the keys present in a JSON object; all or nothing.
// Returns an error message when the body is rejected.
std::optional<std::string> applySettings(Settings& settings, std::string_view body);

}  // namespace merova::store
