// The push token and the broker secret are random bytes kept as hex in the
// container. Whatever the file holds, the same bytes come back on every
// read after the first, and a file that was not taken is kept aside as it was.
#include <cstdint>
#include <string>

#include "ScratchFile.h"
#include "platform/Files.h"
#include "platform/push/PushRegistrar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses how many bytes are kept: the token's 32, or another count.
  const std::size_t count = data[0] % 2 ? platform::push::TokenFile::kTokenBytes : data[0] / 2 % 48 + 1;
  const std::string path = fuzz::writeScratch("kept", data + 1, size - 1);
  const std::string original(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto first = platform::push::keptRandomBytes(path, count, "the fuzzed bytes");
  if (!first || first.value().bytes.size() != count) __builtin_trap();
  if (first.value().made) {
    if (platform::files::read(path + ".corrupt") != original) __builtin_trap();
  } else if (original.rfind(platform::push::hex(first.value().bytes), 0) != 0) {
    __builtin_trap();  // what was taken is the file's first line
  }
  const auto second = platform::push::keptRandomBytes(path, count, "the fuzzed bytes");
  if (!second || second.value().made || second.value().bytes != first.value().bytes) __builtin_trap();
  return 0;
}
