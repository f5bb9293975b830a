/*
 * Publishes MQTT messages at QoS 1 over TLS and holds the caller until the broker confirms each
 * one or 20 s pass. The constructor connects and starts libmosquitto's network thread, whose
 * publish callback puts confirmed message ids into a set guarded by a mutex. publish() gets its id
 * from the library, then waits for that id to turn up in the set.
 */
#include "BrokerPublisher.h"

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "Broker.h"

namespace contract {
namespace {

}  // namespace

struct BrokerPublisher::Acknowledged {
  std::mutex lock;
  std::condition_variable changed;
  std::set<int> ids;
};

BrokerPublisher::BrokerPublisher(std::uint16_t port, const std::string& caFile, const std::string& password)
    : acknowledged_(std::make_unique<Acknowledged>()) {
  mosquitto_lib_init();
  client_ = mosquitto_new("merova-test-publisher", true, acknowledged_.get());
  if (!client_) return;
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_username_pw_set(client_, merova::store::kBrokerServiceUser, password.c_str());
  mosquitto_tls_set(client_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
  mosquitto_publish_callback_set(client_, [](::mosquitto*, void* data, int id) {
    auto& acknowledged = *static_cast<Acknowledged*>(data);
    std::lock_guard<std::mutex> hold(acknowledged.lock);
    acknowledged.ids.insert(id);
    acknowledged.changed.notify_all();
  });
  mosquitto_connect(client_, "127.0.0.1", port, 60);
  mosquitto_loop_start(client_);
}

BrokerPublisher::~BrokerPublisher() {
  if (!client_) return;
  mosquitto_disconnect(client_);
  // The thread has to end before the client and the set its callback writes to are destroyed.
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
  mosquitto_lib_cleanup();
}

bool BrokerPublisher::publish(const std::string& topic, const std::string& payload) {
  int id = 0;
  if (!client_ || mosquitto_publish(client_, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                    false) != MOSQ_ERR_SUCCESS)
    return false;
  std::unique_lock<std::mutex> hold(acknowledged_->lock);
  // The set is checked before sleeping, so an acknowledgement that arrives ahead of the lock still
  // counts.
  return acknowledged_->changed.wait_for(hold, std::chrono::seconds(20),
                                         [this, id] { return acknowledged_->ids.count(id) > 0; });
}

}  // namespace contract
