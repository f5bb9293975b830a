/*
 * Turns a server's answer into JSON and reads single fields leniently, reporting bad input through
 * return values. parse refuses an oversized or overly nested body before the JSON parser runs. The
 * result then goes through field, which tolerates non-objects and absent keys by giving a null
 * pointer that integerValue and describe accept. Nothing is stored between calls.
 */
#include "core/ServerAnswer.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "platform/CappedJson.h"

namespace server_answer {

Parsed parse(const std::string& body) {
  if (body.size() > kMaxBytes)
    return {std::nullopt, "answer of " + std::to_string(body.size()) + " bytes exceeds the limit"};
  // The scan stops one level past the limit, so the message can name only the limit and not the
  // real depth.
  if (platform::json::nestingDepth(body, kMaxDepth) > kMaxDepth) return {std::nullopt, "answer nested deeper than " + std::to_string(kMaxDepth)};
  auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return {std::nullopt, "The data couldn't be read because it isn't in the correct format."};
  return {std::move(value), ""};
}

std::int64_t leadingInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t v = 0;
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    int d = text[i] - '0';
    // Tests for overflow before multiplying. With v at 922337203685477580 a next digit of 7 still
    // fits and gives the maximum, while 8 saturates; for a negative text that 8 gives the minimum,
    // which is exact.
    if (v > (max - d) / 10) return negative ? std::numeric_limits<std::int64_t>::min() : max;
    v = v * 10 + d;
  }
  return negative ? -v : v;
}

std::optional<std::int64_t> integerValue(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer()) {
    // An unsigned value above the signed maximum would turn negative in the plain read below.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::numeric_limits<std::int64_t>::max();
    return value->get<std::int64_t>();
  }
  if (value->is_number_float()) {
    double d = value->get<double>();
    if (std::isnan(d)) return 0;
    // Casting a double outside the 64-bit range is undefined, so values saturate slightly inside
    // the limit of about 9.223e18.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  if (value->is_string()) return leadingInteger(value->get<std::string>());
  return std::nullopt;
}

std::int32_t clamp32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The pointer refers into obj, so it is valid only while obj lives and the element stays in place.
const nlohmann::json* field(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> textField(const nlohmann::json& obj, const char* key) {
  const auto* v = field(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string describe(const nlohmann::json* value) {
  if (!value || value->is_null()) return "(null)";
  if (value->is_string()) return value->get<std::string>();
  // The replace handler substitutes invalid UTF-8, where the default one would throw.
  return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace server_answer
