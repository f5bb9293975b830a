#pragma once
// The result every request of the push-messaging client ends with, and the
// reading of its service's answers (through the platform's capped JSON reader).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pushclient {

struct PushResult {
  bool success = false;
  std::string code;  // the service's code, or the client's own ("HTTP 500", "NETWORK -1004", "BAD_ANSWER")
  std::string message;
  std::string describe() const { return (success ? "success " : "failure ") + code + " " + message; }
};

// Answers larger or deeper than these are unusable.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
inline constexpr int kMaxAnswerDepth = 16;

// The service's answer to one request: status and body. A 2xx with an object
// holding a boolean "success" is read as such; anything else is a failure.
PushResult readAnswer(int status, std::string_view body);

}  // namespace pushclient
