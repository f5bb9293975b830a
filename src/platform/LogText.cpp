#include "platform/LogText.h"

#include <cctype>

namespace platform {
namespace {

constexpr std::string_view kSeparator = "://";
constexpr std::string_view kMask = "***";

bool isSchemeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where an authority ends in free text: the URL delimiters, and what no
// address holds unescaped (so the prose around one stays out of it).
bool endsAuthority(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '/' || c == '?' || c == '#' || c == ' ' || u < 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>';
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string maskedUserInfo(std::string_view text) {
  std::string out;
  size_t copied = 0;  // text[0, copied) is in `out`
  size_t from = 0;
  for (size_t at; (at = text.find(kSeparator, from)) != std::string_view::npos;) {
    from = at + 1;
    if (at == 0 || !isSchemeCharacter(text[at - 1])) continue;
    const size_t start = at + kSeparator.size();
    size_t end = start, lastAt = std::string_view::npos;
    for (; end < text.size() && !endsAuthority(text[end]); ++end)
      if (text[end] == '@') lastAt = end;
    if (lastAt != std::string_view::npos) {
      if (out.empty()) out.reserve(text.size());
      out.append(text.substr(copied, start - copied));
      out.append(kMask);
      copied = lastAt;
    }
    // The next address may begin with the authority's last character (the
    // ':' of "a://b://c@d"), never before it, so the text is read once.
    from = end - 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string cutForLog(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  const std::string mark = "\xE2\x80\xA6(" + std::to_string(text.size()) + " bytes)";
  size_t keep = limit > mark.size() ? limit - mark.size() : 0;
  // Back to the start of a UTF-8 sequence; no valid one has more than three
  // continuation bytes, and invalid bytes are replaced when they are written.
  for (int i = 0; i < 3 && keep > 0 && isContinuationByte(text[keep]); ++i) --keep;
  std::string out(text.substr(0, keep));
  out += mark;
  return out;
}

std::string loggedText(std::string_view text) { return cutForLog(maskedUserInfo(text)); }

void boundForLog(std::string& text) {
  if (text.size() <= kLoggedTextLimit && text.find(kSeparator) == std::string::npos) return;
  text = loggedText(text);
}

}  // namespace platform
