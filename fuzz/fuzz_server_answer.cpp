// The store's start-up answers: capped parsing, the loose number reads, the
// version and date rule and the artwork choice all take server text.
#include <chrono>
#include <cstdint>
#include <string>

#include "app/VersionManager.h"
#include "core/ServerAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = server_answer::parse(text);
  if (parsed.value.has_value() == !parsed.error.empty()) __builtin_trap();
  if (parsed.value) {
    const auto& v = *parsed.value;
    (void)server_answer::integerValue(server_answer::field(v, "code"));
    (void)server_answer::describe(server_answer::field(v, "result"));
    (void)server_answer::textField(v, "version");
  }
  const std::int64_t n = server_answer::leadingInteger(text);
  const std::int32_t n32 = server_answer::clamp32(n);
  if ((n >= INT32_MIN && n <= INT32_MAX) && n32 != n) __builtin_trap();
  // Three fields split at NUL bytes: installed, required, start date.
  const auto a = text.find('\0'), b = a == std::string::npos ? a : text.find('\0', a + 1);
  if (b != std::string::npos) {
    const auto now = std::chrono::system_clock::from_time_t(1767225600);
    (void)VersionManager::isForceUpdateRequiredWithLocal(text.substr(0, a), text.substr(a + 1, b - a - 1),
                                                         text.substr(b + 1), now);
  }
  const std::string encoded = percentEncodedForQuery(text);
  if (encoded.size() < size) __builtin_trap();
  return 0;
}
