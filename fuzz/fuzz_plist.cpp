// Property lists come from files another process may have written.
#include <cstdint>
#include <string>

#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  auto parsed = platform::plist::parse(std::string(reinterpret_cast<const char*>(data), size));
  if (parsed) {
    // What parses is written back unchanged: the XML we write reads back to
    // a value that writes the same XML. (Values themselves may differ where
    // XML is coarser than binary: sub-second dates, NaN.)
    const std::string xml = platform::plist::toXml(parsed.value());
    auto again = platform::plist::parse(xml);
    if (!again || platform::plist::toXml(again.value()) != xml) __builtin_trap();
  }
  return 0;
}
