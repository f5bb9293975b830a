// The push-messaging service's answers, the push gateway's answer to a
// credential, the client's own state file and the broker's payloads are
// outside input.
#include <cstdint>
#include <string>

#include "platform/push/BrokerCredential.h"
#include "platform/push/PushRegistrar.h"
#include "pushclient/PushClient.h"
#include "pushclient/PushResult.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto answer = pushclient::readAnswer(200, text);
  // A success needs a usable object, and so needs the text to be within the cap.
  if (answer.success && size > pushclient::kMaxAnswerBytes) __builtin_trap();
  if (auto state = pushclient::decodeState(text)) {
    const auto again = pushclient::decodeState(pushclient::encodeState(*state));
    if (!again || again->deviceId != state->deviceId || again->token != state->token) __builtin_trap();
  }
  if (platform::push::parsePayload(text) && size > 4096) __builtin_trap();
  // Taken only as a JSON object within the cap, and never for a status outside 2xx.
  if (platform::push::credentialAnswer(200, text).ok() && size > 64 * 1024) __builtin_trap();
  if (platform::push::credentialAnswer(409, text).ok()) __builtin_trap();
  return 0;
}
