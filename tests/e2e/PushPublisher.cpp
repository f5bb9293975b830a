/*
 * Runs an MQTT client whose network thread stores the broker's answers under a mutex and wakes the
 * waiting caller. The constructor only starts connecting. Publishing first waits for that outcome,
 * then for the acknowledgement of its own message id.
 */
#include "PushPublisher.h"

#include <mosquitto.h>

#include <chrono>
#include <fstream>

#include "Broker.h"

namespace {
constexpr auto kHangGuard = std::chrono::seconds(30);
}

PushPublisher::PushPublisher(std::uint16_t port, const std::string& caFile, const std::string& storeDataDir) {
  mosquitto_lib_init();
  std::string password;
  // Extraction stops at whitespace, so a trailing newline stays out of the password.
  std::ifstream(storeDataDir + "/broker-service-password") >> password;
  m_ = mosquitto_new(nullptr, true, this);
  if (!m_) return;
  mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_tls_set(m_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
  mosquitto_username_pw_set(m_, merova::store::kBrokerServiceUser, password.c_str());
  mosquitto_connect_callback_set(m_, [](::mosquitto*, void* obj, int rc) {
    auto* self = static_cast<PushPublisher*>(obj);
    std::lock_guard lock(self->mutex_);
    self->connack_ = rc;
    self->changed_.notify_all();
  });
  mosquitto_publish_callback_set(m_, [](::mosquitto*, void* obj, int mid) {
    auto* self = static_cast<PushPublisher*>(obj);
    std::lock_guard lock(self->mutex_);
    self->acked_[mid] = true;
    self->changed_.notify_all();
  });
  mosquitto_loop_start(m_);
  mosquitto_connect_async(m_, "127.0.0.1", port, 60);
}

PushPublisher::~PushPublisher() {
  if (m_) {
    mosquitto_disconnect(m_);
    // The network thread must end before the client and the members its callbacks use are
    // destroyed.
    mosquitto_loop_stop(m_, true);
    mosquitto_destroy(m_);
  }
  mosquitto_lib_cleanup();
}

bool PushPublisher::connected() {
  std::unique_lock lock(mutex_);
  // connack_ starts at -1, so acceptance (0) and a refusal such as 5 both end the wait, but only 0
  // returns true.
  return changed_.wait_for(lock, kHangGuard, [&] { return connack_ >= 0; }) && connack_ == 0;
}

bool PushPublisher::publish(const std::string& pushId, const std::string& payload) {
  // connected() locks the same non-recursive mutex, so it must finish before the lock below.
  if (!m_ || !connected()) return false;
  int mid = 0;
  const std::string topic = "merova/push/" + pushId;
  std::unique_lock lock(mutex_);
  // Under the lock: the acknowledgement cannot be noted before the id is known.
  if (mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false) !=
      MOSQ_ERR_SUCCESS)
    return false;
  // Waiting releases the mutex, letting the callback record this id.
  return changed_.wait_for(lock, kHangGuard, [&] { return acked_.count(mid) > 0; });
}
