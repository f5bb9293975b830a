// Every log line and trace string passes the masking and the cut: any bytes
// at all, from pages, addresses, answers and pushes.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LogText.h"
#include "platform/URL.h"

namespace {

// Lead bytes followed by the right number of continuation bytes; enough to
// see a sequence split by the cut.
bool wellFormedUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string masked = platform::maskedUserInfo(text);
  if (platform::maskedUserInfo(masked) != masked) __builtin_trap();
  const std::string logged = platform::loggedText(text);
  if (logged.size() > platform::kLoggedTextLimit) __builtin_trap();
  if (platform::loggedText(logged) != logged) __builtin_trap();
  if (masked.size() <= platform::kLoggedTextLimit && logged != masked) __builtin_trap();
  std::string inPlace = text;
  platform::boundForLog(inPlace);
  if (inPlace != logged) __builtin_trap();
  if (wellFormedUtf8(text) && !wellFormedUtf8(logged)) __builtin_trap();

  // Small limits reach the cut with short inputs; the first byte picks one.
  const size_t limit = size ? data[0] : 0;
  const std::string cut = platform::cutForLog(text, limit);
  if (text.size() <= limit ? cut != text : cut.size() > std::max<size_t>(limit, 32)) __builtin_trap();
  if (wellFormedUtf8(text) && !wellFormedUtf8(cut)) __builtin_trap();

  // An address with user-info keeps none of it: "***" is all that follows its scheme's "://".
  if (auto url = platform::URL::parse(text); url && url->hasUserInfo())
    if (masked.compare(url->scheme().size(), 7, "://***@") != 0) __builtin_trap();
  return 0;
}
