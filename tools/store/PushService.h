#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Router.h"

namespace merova::store {

// What the push-messaging service knows of one device.
struct PushDevice {
  std::optional<std::string> token;  // hex; absent when it registered without one
  bool notification = true, message = true, marketing = false;
  std::optional<std::string> customer;
  int registrations = 0, flagUpdates = 0;
};

// A message the service sent, kept so that a client can look it up by id.
struct PushMessage {
  std::int64_t id = 0;
  std::string title, body, link;
  std::vector<std::string> tokens;  // the devices' topics it was published to
  // When the service sent it, in milliseconds since 1970 (UTC): a device tells
  // by it what waited at the broker while it was away from what came live.
  std::int64_t sentAtMs = 0;
};

// A device saying it read a message; the id is absent when the client had none.
struct ReadReport {
  std::string deviceId;
  std::optional<std::int64_t> messageId;
};

// The payload a phone receives for a message: {"aps":{"alert":...,"badge":1,"sound":"default"},"i":id}.
// The alert is a {"title","body"} dictionary, or the body text alone when there is no title.
std::string phonePayload(const PushMessage& message);

// The push-messaging service under /pushapi/v1 (a device's broker credential,
// register, flags, customer, message look-up, read reports), with its admin routes under /admin/push (send a message to
// one device or to all whose notification flag is on, list devices, broker
// credentials, messages and read reports, and a small HTML page to send one by hand).
class PushService {
 public:
  // Hands one payload to the broker for a topic, QoS 1; false when it could not be queued.
  using Publish = std::function<bool(const std::string& topic, const std::string& payload)>;

  // Creates a device's account at the broker: "" when made, "exists" when
  // that push id has one already, else why it failed.
  using CreateAccount = std::function<std::string(const std::string& pushId, const std::string& secret)>;

  void addRoutes(Router& router);
  // Without a publisher the service still stores messages but answers a send with 503.
  void setPublisher(Publish publish) { publish_ = std::move(publish); }
  // Without it a device's credential is refused with 503.
  void setAccounts(CreateAccount create) { createAccount_ = std::move(create); }

  const std::map<std::string, PushDevice>& devices() const { return devices_; }
  const std::vector<PushMessage>& messages() const { return messages_; }
  const std::vector<ReadReport>& reads() const { return reads_; }

 private:
  Response send(const Request& request);

  std::map<std::string, PushDevice> devices_;
  std::vector<PushMessage> messages_;
  std::vector<ReadReport> reads_;
  std::vector<std::string> credentials_;  // push ids whose account the service made, oldest first; never a secret
  Publish publish_;
  CreateAccount createAccount_;
};

// The topic a device with that push id listens on.
std::string pushTopic(const std::string& token);

}  // namespace merova::store
