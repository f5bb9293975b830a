#pragma once
// Reading the store's JSON answers: capped before parsing, and the loose
// number-or-text fields read the way the store's apps always read them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace server_answer {

// Answers larger or deeper than these are refused unparsed.
inline constexpr std::size_t kMaxBytes = 256 * 1024;
inline constexpr int kMaxDepth = 16;

struct Parsed {
  std::optional<nlohmann::json> value;  // nullopt on error
  std::string error;                    // why, when value is nullopt
};

// Parses the body as JSON after checking its size and nesting depth.
Parsed parse(const std::string& body);

// The leading decimal integer of a text (after blanks, with a sign), or a
// number's integer part, saturated to 64 bits; 0 when nothing numeric is there.
std::int64_t leadingInteger(const std::string& text);
// The same for a JSON field: a number or a numeric text; nullopt for absent,
// null or any other type.
std::optional<std::int64_t> integerValue(const nlohmann::json* value);
// Saturates to 32 bits, as a 32-bit read of such a field does.
std::int32_t clamp32(std::int64_t v);

// obj[key] when obj is an object that has it, else nullptr.
const nlohmann::json* field(const nlohmann::json& obj, const char* key);
// A field that is a text; nullopt for any other type.
std::optional<std::string> textField(const nlohmann::json& obj, const char* key);
// How a value prints in a log line: texts bare, other values as JSON,
// absent as "(null)".
std::string describe(const nlohmann::json* value);

}  // namespace server_answer
