// The push agent's reading of the container's token file, damaged in any
// way: a push id it gives is always 64 lower-case hex digits. And any
// argument makes Exec lines (the autostart entry's, the D-Bus service's) of one line.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/push/PushAgentFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto id = platform::push::pushIdFromText(text, "push-token");
  if (id && (id.value().size() != 64 || id.value().find_first_not_of("0123456789abcdef") != std::string::npos))
    __builtin_trap();
  const std::string line = platform::push::desktopExecLine({"/usr/bin/merova-push-agent", text});
  if (line.find('\n') != std::string::npos || line.rfind("/usr/bin/merova-push-agent ", 0) != 0) __builtin_trap();
  const std::string service = platform::push::pushAgentServiceFile("com.merova.shop", {"/usr/bin/merova-push-agent", text});
  if (std::count(service.begin(), service.end(), '\n') != 3) __builtin_trap();
  return 0;
}
