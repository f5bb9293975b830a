// What a received push brings from outside: the broker's payload (its message
// id and alert text), the service's message answer and the link inside it.
#include <cstdint>
#include <string>

#include "platform/URL.h"
#include "platform/push/PushRegistrar.h"
#include "push/PushLink.h"
#include "pushclient/PushClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto payload = platform::push::parsePayload(text)) {
    const auto id = pushclient::messageIdOf(*payload);
    if (id && *id <= 0) __builtin_trap();
    (void)push::fallbackAlert(pushclient::pushPayloadOf(*payload));
  }
  const auto message = pushclient::readMessageAnswer(200, text);
  if (message.success && (!message.messageId || *message.messageId <= 0)) __builtin_trap();
  for (const auto& link : {std::optional<std::string>(text), message.link}) {
    const auto prepared = push::prepareLink(link);
    // What comes out is a URL again, with the flag in its query.
    if (prepared) {
      const auto url = platform::URL::parse(*prepared);
      if (!url || !url->query() || url->query()->find("isAppConnect=Y") == std::string::npos) __builtin_trap();
    }
  }
  return 0;
}
