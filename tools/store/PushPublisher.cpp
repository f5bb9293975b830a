/*
 * Owns one libmosquitto client for sending pushes to the local broker. The constructor sets up the
 * library, configures the client, connects and starts the network thread; publish then only queues
 * messages, and the destructor takes everything down again. Options, credentials and TLS are set
 * before connecting because the handshake uses them.
 */
#include "PushPublisher.h"

#include <mosquitto.h>

#include <iostream>
#include <stdexcept>

#include "Broker.h"

namespace merova::store {

PushPublisher::PushPublisher(std::uint16_t port, const std::string& caFile, const std::string& password) {
  mosquitto_lib_init();
  // A clean session: what the service sent is the devices' to keep, not the service's.
  client_ = mosquitto_new("merova-push-service", true, nullptr);
  // A constructor that throws never reaches the destructor, so each failure path has to undo the
  // library setup itself.
  if (!client_) {
    mosquitto_lib_cleanup();
    throw std::runtime_error("no MQTT client for the push service");
  }
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_username_pw_set(client_, kBrokerServiceUser, password.c_str());
  mosquitto_tls_set(client_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
  mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);
  mosquitto_reconnect_delay_set(client_, 1, 10, true);
  mosquitto_connect_callback_set(client_, [](::mosquitto*, void*, int rc) {
    if (rc != 0) std::cerr << "merova-store: the broker refused the push service: " << mosquitto_connack_string(rc) << std::endl;
  });
  // The broker is already listening; a failure here is retried by the network thread.
  if (mosquitto_connect(client_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS)
    std::cerr << "merova-store: the push service could not reach the broker yet; retrying" << std::endl;
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
    throw std::runtime_error("the push service's MQTT thread did not start");
  }
}

PushPublisher::~PushPublisher() {
  // Disconnecting first lets the network thread finish; the client may be destroyed only once that
  // thread has stopped using it.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
  mosquitto_lib_cleanup();
}

bool PushPublisher::publish(const std::string& topic, const std::string& payload) {
  const int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                   false);
  if (rc != MOSQ_ERR_SUCCESS)
    std::cerr << "merova-store: a push to " << topic << " was not queued: " << mosquitto_strerror(rc) << std::endl;
  // True means queued, not that the broker has acknowledged the message.
  return rc == MOSQ_ERR_SUCCESS;
}

}  // namespace merova::store
