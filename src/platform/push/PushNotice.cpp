/*
 * Decides whether a push goes to the application or becomes a desktop notification, and builds
 * that notification from the payload. noticeFor picks the raw title, body and badge out of aps,
 * then passes both texts through clean, which walks them one UTF-8 sequence at a time with
 * sequenceAt. Fields of an unexpected type are passed over, so an odd payload still gives a notice
 * under the app's name.
 */
#include "platform/push/PushNotice.h"

#include "platform/push/HandledMessages.h"

#include <cstdint>

namespace platform::push {
namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one.
std::size_t sequenceAt(const std::string& s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII, so two-byte sequences begin at C2.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is invalid; this also keeps the loop below inside
  // the string.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 decodes to 0), surrogates (ED A0 80 decodes to D800) and
  // values above 10FFFF.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

std::string clean(const std::string& text, std::size_t cap, bool keepLineBreaks) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequenceAt(text, i);
    std::string piece;
    if (n == 0) {
      piece = "\xEF\xBF\xBD";
      // Skips just the bad byte, so the text after it is read afresh: E2 41 gives one replacement
      // character, then A.
      i += 1;
    } else {
      piece = text.substr(i, n);
      i += n;
      const auto c = static_cast<unsigned char>(piece[0]);
      if (n == 1 && (c < 0x20 || c == 0x7F)) {
        if (c == '\n' && keepLineBreaks) piece = "\n";
        else if (c == '\n' || c == '\t' || c == '\r') piece = " ";
        else continue;
      }
    }
    // The cap counts bytes and a piece goes in whole or not at all: with 199 of 200 bytes used, a
    // two-byte letter ends the text.
    if (out.size() + piece.size() > cap) break;
    out += piece;
  }
  return out;
}

const std::string* stringAt(const ValueMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second.asString();
}

}  // namespace

PushRoute routeFor(PushOrigin origin, bool windowActive) {
  if (origin == PushOrigin::Waited) return PushRoute::Notification;
  return windowActive ? PushRoute::Application : PushRoute::Notification;
}

PushNotice noticeFor(const ValueMap& payload, const std::string& appName) {
  std::string title, body;
  std::optional<long> badgeNumber;
  if (auto aps = payload.find("aps"); aps != payload.end()) {
    if (const ValueMap* apsMap = aps->second.asMap()) {
      if (auto alert = apsMap->find("alert"); alert != apsMap->end()) {
        if (const std::string* text = alert->second.asString()) {
          body = *text;
        } else if (const ValueMap* parts = alert->second.asMap()) {
          if (const std::string* t = stringAt(*parts, "title")) title = *t;
          if (const std::string* b = stringAt(*parts, "body")) body = *b;
        }
      }
      // A negative, larger or non-integer badge leaves the field empty, while 0 is kept as a real
      // value.
      if (auto badge = apsMap->find("badge"); badge != apsMap->end())
        if (const std::int64_t* n = badge->second.asInteger(); n && *n >= 0 && *n <= 99999) badgeNumber = *n;
    }
  }
  PushNotice notice;
  notice.title = clean(title, kMaxNoticeTitleBytes, false);
  // Tested after cleaning, so a title made of dropped control characters also falls back to the
  // app's name.
  if (notice.title.empty()) notice.title = clean(appName, kMaxNoticeTitleBytes, false);
  notice.body = clean(body, kMaxNoticeBodyBytes, true);
  notice.badge = badgeNumber;
  if (const auto id = messageIdOf(payload)) notice.id = "push-" + std::to_string(*id);
  return notice;
}

}  // namespace platform::push
