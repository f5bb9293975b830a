// The desktop push port's file of handled message ids, damaged in any way:
// it reads what is its own, and the ids it keeps still answer.
#include <cstdint>
#include <string>

#include "ScratchFile.h"
#include "platform/push/HandledMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string path = fuzz::writeScratch("handled-messages", data, size);
  platform::push::HandledMessages handled(path);
  const platform::ValueMap payload{{"i", platform::Value(std::int64_t{7})}};
  const bool first = handled.firstDelivery(payload, "seven", 3, false);
  if (handled.firstDelivery(payload, "seven", 3, true)) __builtin_trap();
  (void)first;
  return 0;
}
