// A push notification's payload arrives as the target of a desktop
// notification's action: text from outside the process.
#include <cstdint>
#include <string_view>

#include "platform/ui/ApplicationMain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  (void)platform::ui::parseNotificationPayload(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
