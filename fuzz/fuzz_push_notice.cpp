// A push's alert texts reach the desktop's notification server: whatever
// the bytes, what is handed on is valid UTF-8, within the caps, without
// control characters other than the body's line breaks.
#include <cstdint>
#include <string>

#include "platform/push/PushNotice.h"
#include "platform/push/PushRegistrar.h"

namespace {

bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

void check(const platform::push::PushNotice& n) {
  if (!validUtf8(n.title) || !validUtf8(n.body)) __builtin_trap();
  if (n.title.size() > platform::push::kMaxNoticeTitleBytes || n.body.size() > platform::push::kMaxNoticeBodyBytes)
    __builtin_trap();
  for (unsigned char c : n.title)
    if (c < 0x20 || c == 0x7F) __builtin_trap();
  for (unsigned char c : n.body)
    if ((c < 0x20 && c != '\n') || c == 0x7F) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto payload = platform::push::parsePayload(text)) check(platform::push::noticeFor(*payload, "Merova"));
  // The raw bytes as texts, as if a reader had let them through.
  const platform::ValueMap alert{{"title", platform::Value(text)}, {"body", platform::Value(text)}};
  const platform::ValueMap aps{{"alert", platform::Value(alert)}};
  check(platform::push::noticeFor({{"aps", platform::Value(aps)}, {"i", platform::Value(text)}}, text));
  return 0;
}
