#pragma once
// A publisher of the tests' own at the store's broker: the service's account
// under another client id, so the store's own publisher stays connected.
// Sends any payload, of any size, which the store's service would refuse.
#include <cstdint>
#include <memory>
#include <string>

struct mosquitto;

namespace contract {

class BrokerPublisher {
 public:
  BrokerPublisher(std::uint16_t port, const std::string& caFile, const std::string& password);
  ~BrokerPublisher();
  BrokerPublisher(const BrokerPublisher&) = delete;
  BrokerPublisher& operator=(const BrokerPublisher&) = delete;

  // QoS 1; true once the broker acknowledged it (within 20 s).
  bool publish(const std::string& topic, const std::string& payload);

 private:
  struct Acknowledged;
  std::unique_ptr<Acknowledged> acknowledged_;  // the broker's PUBACKs, from libmosquitto's thread
  ::mosquitto* client_ = nullptr;
};

}  // namespace contract
