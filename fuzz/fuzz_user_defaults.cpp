// The user defaults file, as another process or a damaged disk may leave it:
// what is read is kept, what is not is set aside untouched, and the next
// flush writes a file that reads back.
#include <cstdint>
#include <string>

#include "ScratchFile.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/posix/PlistUserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string path = fuzz::writeScratch("defaults.plist", data, size);
  const std::string original(reinterpret_cast<const char*>(data), size);
  platform::PlistUserDefaults defaults(path);
  if (defaults.loadError()) __builtin_trap();  // a regular file in our own folder is always readable
  const auto parsed = platform::plist::parse(original);
  const bool kept = parsed && parsed.value().asMap();
  if (kept) {
    for (const auto& [key, value] : *parsed.value().asMap())
      if (!defaults.object(key) || platform::plist::toXml(*defaults.object(key)) != platform::plist::toXml(value))
        __builtin_trap();
  } else if (platform::files::read(path + ".corrupt") != original) {
    __builtin_trap();  // the damaged file is kept as it was, for a look
  }
  defaults.set("fuzz-written", platform::Value(std::string("\xE2\x80\xA8<&>")));
  if (!defaults.synchronize()) __builtin_trap();
  platform::PlistUserDefaults again(path);
  if (again.loadError() || again.string("fuzz-written") != "\xE2\x80\xA8<&>") __builtin_trap();
  if (kept)  // nothing that was read is lost on the way back to disk
    for (const auto& entry : *parsed.value().asMap())
      if (!again.object(entry.first)) __builtin_trap();
  return 0;
}
