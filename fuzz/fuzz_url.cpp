// Addresses come from pages and servers.
#include <cstdint>
#include <string>

#include "platform/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto url = platform::URL::parse(text)) {
    if (url->absoluteString() != text || url->scheme().empty()) __builtin_trap();
    (void)url->origin();
    (void)url->sameOrigin(*url);
  }
  return 0;
}
