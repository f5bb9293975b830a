#include "pushclient/PushResult.h"

namespace pushclient {

std::optional<nlohmann::json> parseCapped(std::string_view text, std::size_t maxBytes, int maxDepth) {
  if (text.size() > maxBytes) return std::nullopt;
  // Nesting is counted before the parser sees the text: it recurses per level.
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return std::nullopt;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

PushResult readAnswer(int status, std::string_view body) {
  const auto value = parseCapped(body);
  auto text = [&](const char* key) -> std::string {
    if (!value || !value->is_object()) return "";
    auto it = value->find(key);
    if (it == value->end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return "";
  };
  if (status < 200 || status > 299) {
    std::string message = text("message");
    return {false, "HTTP " + std::to_string(status), message};
  }
  if (!value || !value->is_object() || !value->contains("success") || !(*value)["success"].is_boolean())
    return {false, "BAD_ANSWER", "the service's answer is not usable"};
  return {(*value)["success"].get<bool>(), text("code"), text("message")};
}

}  // namespace pushclient
