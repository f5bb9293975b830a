// The kept answer to the notification prompt, in the container where a
// damaged or planted file can be anything: it reads as an answer the app
// can give, or as never asked, and an answer saved reads back.
#include <cstdint>
#include <string>

#include "ScratchFile.h"
#include "platform/push/PushRegistrar.h"

using platform::push::NotificationSettings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const platform::push::PermissionFile file(fuzz::writeScratch("permission", data, size));
  const auto answer = file.load();
  if (answer) {
    constexpr unsigned all = platform::push::Badge | platform::push::Sound | platform::push::Alert;
    if ((answer->types & ~all) != 0) __builtin_trap();
    if (!file.save(*answer) || file.load() != answer) __builtin_trap();
  }
  return 0;
}
