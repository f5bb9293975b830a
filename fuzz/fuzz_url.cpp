// Addresses come from pages and servers; the outside-open rules judge them.
#include <cstdint>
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
  (void)policy.refusal(*url);
  (void)policy.refusal(*url, platform::OutsideSchemes::WebOnly);
  return 0;
}
