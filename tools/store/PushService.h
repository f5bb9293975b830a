#pragma once

#include <map>
#include <optional>
#include <string>

#include "Router.h"

namespace merova::store {

// What the push-messaging service knows of one device.
struct PushDevice {
  std::optional<std::string> token;  // hex; absent when it registered without one
  bool notification = true, message = true, marketing = false;
  std::optional<std::string> customer;
  int registrations = 0, flagUpdates = 0;
};

// The push-messaging service under /pushapi/v1 (register, flags, customer),
// keeping each device for GET /admin/push/devices.
class PushService {
 public:
  void addRoutes(Router& router);
  const std::map<std::string, PushDevice>& devices() const { return devices_; }

 private:
  std::map<std::string, PushDevice> devices_;
};

}  // namespace merova::store
