// The store's push routes take bodies from any local client: a send, a read
// report, a device's broker credential and a message look-up by id; and the
// broker's answer to the account commands.
#include <cstdint>
#include <string>

#include "BrokerAccounts.h"
#include "PushService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // A fresh service for every input: what earlier inputs sent would pile up
  // in its message list, slowing every run and making a finding depend on
  // inputs that are not kept with it.
  merova::store::Router router;
  merova::store::PushService service;
  {
    service.addRoutes(router);
    service.setPublisher([](const std::string& topic, const std::string& payload) {
      // Only a device's own topic, and only what a device accepts.
      if (topic.find_first_of("#+") != std::string::npos || payload.size() > 4096) __builtin_trap();
      return true;
    });
    service.setAccounts([](const std::string& pushId, const std::string& secret) -> std::string {
      // Only what the route checked reaches the broker's commands.
      for (const std::string* v : {&pushId, &secret})
        if (v->size() != 64 || v->find_first_not_of("0123456789abcdef") != std::string::npos) __builtin_trap();
      return "";
    });
    merova::store::Request reg{"POST", "/pushapi/v1/register", "", {}, R"({"deviceId":"d","token":")" + std::string(64, 'a') + R"("})", {}};
    (void)(*router.match("POST", reg.path).handler)(reg);
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)merova::store::deviceAccountOutcome(nlohmann::json::parse(text, nullptr, false));
  for (const char* path : {"/admin/push/send", "/pushapi/v1/read", "/pushapi/v1/broker-credential"}) {
    merova::store::Request request{"POST", path, "", {}, text, {}};
    (void)(*router.match("POST", path).handler)(request);
  }
  auto match = router.match("GET", "/pushapi/v1/messages/" + text);
  if (match.kind == merova::store::Router::Match::Kind::Found) {
    merova::store::Request request{"GET", "/pushapi/v1/messages/x", "", {}, "", std::move(match.params)};
    (void)(*match.handler)(request);
  }
  return 0;
}
