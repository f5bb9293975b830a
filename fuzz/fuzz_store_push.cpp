// The store's push routes take bodies from any local client: a send, a read
// report and a message look-up by id.
#include <cstdint>
#include <string>

#include "PushService.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static merova::store::Router* router = nullptr;
  static merova::store::PushService* service = nullptr;
  if (!router) {
    router = new merova::store::Router;
    service = new merova::store::PushService;
    service->addRoutes(*router);
    service->setPublisher([](const std::string& topic, const std::string& payload) {
      // Only a device's own topic, and only what a device accepts.
      if (topic.find_first_of("#+") != std::string::npos || payload.size() > 4096) __builtin_trap();
      return true;
    });
    merova::store::Request reg{"POST", "/pushapi/v1/register", "", {}, R"({"deviceId":"d","token":")" + std::string(64, 'a') + R"("})", {}};
    (void)(*router->match("POST", reg.path).handler)(reg);
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* path : {"/admin/push/send", "/pushapi/v1/read"}) {
    merova::store::Request request{"POST", path, "", {}, text, {}};
    (void)(*router->match("POST", path).handler)(request);
  }
  auto match = router->match("GET", "/pushapi/v1/messages/" + text);
  if (match.kind == merova::store::Router::Match::Kind::Found) {
    merova::store::Request request{"GET", "/pushapi/v1/messages/x", "", {}, "", std::move(match.params)};
    (void)(*match.handler)(request);
  }
  return 0;
}
