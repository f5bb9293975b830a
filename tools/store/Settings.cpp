/*
 * Converts the run-time settings to JSON and applies changes sent as JSON. An update is checked
 * key by key against a copy, and the live settings are replaced after the last key has passed. The
 * first problem ends the update with a message and leaves the settings as they were.
 */
#include "Settings.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace merova::store {

namespace {

constexpr const char* kAutoNavigate = "autoNavigate";
constexpr const char* kDelayMs = "delayMs";
constexpr const char* kPushConsent = "pushConsent";

// Same-origin paths only, so a test setting cannot send the page off the loopback store.
std::optional<std::string> checkPath(const std::string& path) {
  // A path starting with "//" is read by browsers as a host name, so it would leave the store.
  if (!path.starts_with('/') || path.starts_with("//")) return "autoNavigate must be a path starting with '/'";
  for (const char c : path) {
    // Without the cast, bytes of UTF-8 text could be negative where char is signed, and would be
    // refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\')
      return "autoNavigate must not contain control characters or backslashes";
  }
  return std::nullopt;
}

}  // namespace

nlohmann::json settingsToJson(const Settings& settings) {
  nlohmann::json out = nlohmann::json::object();
  // An unset path is written as null, the same value applySettings takes to clear it.
  out[kAutoNavigate] = settings.autoNavigate ? nlohmann::json(*settings.autoNavigate) : nlohmann::json(nullptr);
  out[kDelayMs] = settings.delayMs;
  out[kPushConsent] = settings.pushConsent;
  return out;
}

std::optional<std::string> applySettings(Settings& settings, std::string_view body) {
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return "body is not valid JSON";
  if (!parsed.is_object()) return "body must be a JSON object";

  Settings next = settings;
  for (const auto& [key, value] : parsed.items()) {
    if (key == kDelayMs) {
      // Compared at 64 bits before narrowing, so 4294967296 is refused rather than wrapping to 0.
      // Negative numbers and fractions, even 5.0, are not unsigned integers and fail too.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > kMaxSettingDelayMs)
        return "delayMs must be a whole number from 0 to " + std::to_string(kMaxSettingDelayMs);
      next.delayMs = value.get<unsigned>();
      continue;
    }
    if (key == kPushConsent) {
      if (!value.is_string() || (value != "ask" && value != "agree" && value != "disagree"))
        return "pushConsent must be \"ask\", \"agree\" or \"disagree\"";
      next.pushConsent = value.get<std::string>();
      continue;
    }
    if (key != kAutoNavigate) return "unknown setting '" + key + "'";
    if (value.is_null()) {
      next.autoNavigate.reset();
    } else if (value.is_string()) {
      const std::string path = value.get<std::string>();
      if (auto problem = checkPath(path)) return problem;
      next.autoNavigate = path;
    } else {
      return "autoNavigate must be a string or null";
    }
  }
  settings = std::move(next);
  return std::nullopt;
}

}  // namespace merova::store
