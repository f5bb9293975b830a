#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>
#include <optional>

struct mosquitto;

namespace merova::store {

// The push-messaging service's connection to the broker: TLS against the store's
// certificate, signed in with the service account (the only one the ACL lets publish).
// Publishing is safe from the main loop; the network runs on libmosquitto's own thread,
// which also reconnects when the broker went away.
class PushPublisher {
 public:
  // Connects to 127.0.0.1:port. Throws std::runtime_error when no client can be made.
  PushPublisher(std::uint16_t port, const std::string& caFile, const std::string& password);
  ~PushPublisher();
  PushPublisher(const PushPublisher&) = delete;
  PushPublisher& operator=(const PushPublisher&) = delete;

  // Queues the payload for the topic with QoS 1 (not retained); false when libmosquitto refused it.
  bool publish(const std::string& topic, const std::string& payload);

  // Sends commands to the broker's dynamic security plugin and waits (a few
  // seconds at most) for its answer: {"responses": [...]}, or nullopt with
  // `error` saying why none came.
  std::optional<nlohmann::json> control(nlohmann::json commands, std::string& error);

 private:
  void subscribeToAnswers();
  void answered(const std::string& payload);

  ::mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listening_ = false;  // the broker acknowledged the subscription to the plugin's answers
  int asked_ = 0;           // the correlation of the last command sent
  std::optional<nlohmann::json> answer_;
};

}  // namespace merova::store
