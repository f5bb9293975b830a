#pragma once
// Publishes pushes at the store's broker as its push-messaging service does:
// TLS with the store's certificate, the service's account. For the tests
// and the push benchmark until the store sends pushes itself.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct mosquitto;

class PushPublisher {
 public:
  // The store's data folder holds the service's password (broker-service-password).
  PushPublisher(std::uint16_t port, const std::string& caFile, const std::string& storeDataDir);
  ~PushPublisher();
  PushPublisher(const PushPublisher&) = delete;
  PushPublisher& operator=(const PushPublisher&) = delete;

  // Connected and accepted as the service (a hang guard of 30 s).
  bool connected();
  // QoS 1 to merova/push/<push id>; true once the broker acknowledged it.
  bool publish(const std::string& pushId, const std::string& payload);

 private:
  ::mosquitto* m_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  int connack_ = -1;
  std::map<int, bool> acked_;
};
