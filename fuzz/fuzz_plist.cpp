// Property lists come from files another process may have written.
#include <cstdint>
#include <string>

#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  auto parsed = platform::plist::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (parsed) {
    // What parses must survive a round trip unchanged.
    auto again = platform::plist::parse(platform::plist::toXml(parsed.value()));
    if (!again || !(again.value() == parsed.value())) __builtin_trap();
  }
  return 0;
}
