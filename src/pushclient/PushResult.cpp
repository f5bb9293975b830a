/*
 * Turns one HTTP answer into a PushResult: the body is parsed once under the caps, then the
 * status, the shape and the fields are checked in that order.
 */
#include "pushclient/PushResult.h"

#include "platform/CappedJson.h"

namespace pushclient {

PushResult readAnswer(int status, std::string_view body) {
  const auto value = platform::json::parseCapped(body, kMaxAnswerBytes, kMaxAnswerDepth);
  auto text = [&](const char* key) -> std::string {
    if (!value || !value->is_object()) return "";
    auto it = value->find(key);
    if (it == value->end()) return "";
    if (it->is_string()) return it->get<std::string>();
    // A numeric code such as 1001 becomes "1001"; a missing field or one of another type reads as
    // "".
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return "";
  };
  // The status outranks the body: a 500 whose body says success still fails, keeping only its
  // message.
  if (status < 200 || status > 299) {
    std::string message = text("message");
    return {false, "HTTP " + std::to_string(status), message};
  }
  if (!value || !value->is_object() || !value->contains("success") || !(*value)["success"].is_boolean())
    return {false, "BAD_ANSWER", "the service's answer is not usable"};
  return {(*value)["success"].get<bool>(), text("code"), text("message")};
}

}  // namespace pushclient
