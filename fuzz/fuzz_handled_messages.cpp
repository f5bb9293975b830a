// The desktop push port's file of handled message ids, damaged in any way:
// it reads what is its own, and the ids it keeps still answer.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/push/HandledMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz-handled-messages-" + std::to_string(::getpid());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::push::HandledMessages handled(path);
  const platform::ValueMap payload{{"i", platform::Value(std::int64_t{7})}};
  const bool first = handled.firstDelivery(payload, "seven", 3, false);
  if (handled.firstDelivery(payload, "seven", 3, true)) __builtin_trap();
  (void)first;
  return 0;
}
