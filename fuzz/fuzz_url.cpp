// Addresses come from pages and servers; the outside-open rules judge them.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/OutsideOpenPolicy.h"
#include "platform/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto url = platform::URL::parse(text);
  if (!url) return 0;
  if (url->absoluteString() != text || url->scheme().empty()) __builtin_trap();
  // The parts are pieces of the text: none may be longer than it.
  if (url->path().size() > size || url->host().size() > size + 2) __builtin_trap();
  if (url->query() && url->query()->size() > size) __builtin_trap();
  // Decoding only shrinks, and an item's name and value come from the query.
  size_t decoded = 0;
  for (const auto& item : url->queryItems()) decoded += item.name.size() + (item.value ? item.value->size() : 0);
  if (decoded > (url->query() ? url->query()->size() : 0)) __builtin_trap();
  if (auto origin = url->origin()) {
    if (!url->sameOrigin(*url) || origin->host.empty()) __builtin_trap();
    (void)origin->text();
  } else if (url->sameOrigin(*url)) {
    __builtin_trap();
  }
  // What parsed can hold no raw control character or backslash.
  if (platform::refusedCharacter(text)) __builtin_trap();
  static const platform::OutsideOpenPolicy policy({"rororudovorov", "vivoduzavor"});
  const bool leaves = !policy.refusal(*url);
  (void)policy.refusal(*url, platform::OutsideSchemes::WebOnly);
  // What is handed out parses, is never longer, and of a mail address keeps
  // only the allowed fields.
  const auto handed = platform::OutsideOpenPolicy::handedForm(*url);
  if (!handed || handed->absoluteString().size() > size || handed->scheme() != url->scheme()) __builtin_trap();
  if (handed->scheme() != "mailto" && *handed != *url) __builtin_trap();
  if (handed->scheme() == "mailto") {
    if (handed->fragment() || handed->path() != url->path()) __builtin_trap();
    for (const auto& item : handed->queryItems()) {
      std::string name = item.name;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name != "to" && name != "cc" && name != "bcc" && name != "subject" && name != "body") __builtin_trap();
    }
  }
  // A phone number that leaves is made of the number's characters.
  if (leaves && url->scheme() == "tel")
    for (char c : platform::percentDecoded(url->path()))
      if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("+-.() ;=", c)) __builtin_trap();
  return 0;
}
