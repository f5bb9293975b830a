/*
 * Keeps one MQTT connection to the local broker, used both to publish pushes and to send account
 * commands. libmosquitto's thread runs the callbacks, which subscribe on connect and pass broker
 * answers on; publish() only queues, while control() blocks its caller until the matching answer
 * arrives or time runs out. The two threads meet in listening_, asked_ and answer_, guarded by
 * mutex_ and signalled through changed_.
 */
#include "PushPublisher.h"

#include <mosquitto.h>

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "Broker.h"

namespace merova::store {

namespace {
constexpr const char* kControlTopic = "$CONTROL/dynamic-security/v1";
constexpr const char* kAnswerTopic = "$CONTROL/dynamic-security/v1/response";
// Applies to each of control()'s two waits separately: up to 5 seconds for the subscription, then
// up to 5 for the answer.
constexpr auto kControlWait = std::chrono::seconds(5);
}  // namespace

// Options, credentials, TLS and callbacks are all set before connecting, so the first connection
// already uses them. When a constructor throws, the destructor does not run, so each failing path
// below undoes the library setup itself.
PushPublisher::PushPublisher(std::uint16_t port, const std::string& caFile, const std::string& password) {
  mosquitto_lib_init();
  // A clean session: what the service sent is the devices' to keep, not the service's.
  client_ = mosquitto_new("merova-push-service", true, this);
  if (!client_) {
    mosquitto_lib_cleanup();
    throw std::runtime_error("no MQTT client for the push service");
  }
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_username_pw_set(client_, kBrokerServiceUser, password.c_str());
  mosquitto_tls_set(client_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
  // The 1 is OpenSSL's SSL_VERIFY_PEER: the broker must present a certificate that checks out
  // against caFile.
  mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);
  // The wait between attempts grows from 1 second to at most 10.
  mosquitto_reconnect_delay_set(client_, 1, 10, true);
  // Subscribing here and not once after construction matters because a clean session loses its
  // subscriptions when the connection drops; each reconnect has to ask again.
  mosquitto_connect_callback_set(client_, [](::mosquitto*, void* self, int rc) {
    if (rc != 0) std::cerr << "merova-store: the broker refused the push service: " << mosquitto_connack_string(rc) << std::endl;
    if (rc == 0) static_cast<PushPublisher*>(self)->subscribeToAnswers();
  });
  // Only one topic is subscribed to, so any acknowledgement means the answers topic, and control()
  // may go ahead.
  mosquitto_subscribe_callback_set(client_, [](::mosquitto*, void* self, int, int, const int*) {
    auto* publisher = static_cast<PushPublisher*>(self);
    std::lock_guard lock(publisher->mutex_);
    publisher->listening_ = true;
    publisher->changed_.notify_all();
  });
  mosquitto_message_callback_set(client_, [](::mosquitto*, void* self, const mosquitto_message* message) {
    if (message->topic != nullptr && std::string(message->topic) == kAnswerTopic)
      static_cast<PushPublisher*>(self)->answered(
          std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)));
  });
  // The broker is already listening; a failure here is retried by the network thread.
  if (mosquitto_connect(client_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS)
    std::cerr << "merova-store: the push service could not reach the broker yet; retrying" << std::endl;
  // From here callbacks may run on the other thread, using this object through the pointer given
  // to mosquitto_new.
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
    throw std::runtime_error("the push service's MQTT thread did not start");
  }
}

// The order matters: disconnecting lets the loop end, stopping joins the thread, and only then can
// the client and the members used by its callbacks go away.
PushPublisher::~PushPublisher() {
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
  mosquitto_lib_cleanup();
}

// True means libmosquitto accepted the message, not that the broker or a device has received it.
// The size is passed explicitly, so the payload may contain zero bytes.
bool PushPublisher::publish(const std::string& topic, const std::string& payload) {
  const int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                   false);
  if (rc != MOSQ_ERR_SUCCESS)
    std::cerr << "merova-store: a push to " << topic << " was not queued: " << mosquitto_strerror(rc) << std::endl;
  return rc == MOSQ_ERR_SUCCESS;
}

}  // namespace merova::store

namespace merova::store {

void PushPublisher::subscribeToAnswers() {
  if (mosquitto_subscribe(client_, nullptr, kAnswerTopic, 1) != MOSQ_ERR_SUCCESS)
    std::cerr << "merova-store: the push service cannot hear the broker's account answers" << std::endl;
}

void PushPublisher::answered(const std::string& payload) {
  // Parsing with exceptions turned off gives a discarded value on bad input; a parse exception
  // would otherwise pass through the C library that called back.
  nlohmann::json answer = nlohmann::json::parse(payload, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return;
  // Only the answer to the command last sent counts; a late one for an earlier command is dropped.
  const nlohmann::json responses = answer.value("responses", nlohmann::json());
  std::lock_guard lock(mutex_);
  // The first response speaks for the whole batch, since control() gives its commands one shared
  // correlation. If command 7 timed out and 8 is now waiting, an answer marked "7" fails this
  // comparison.
  if (!responses.is_array() || responses.empty() || !responses[0].is_object() ||
      responses[0].value("correlationData", "") != std::to_string(asked_))
    return;
  answer_ = std::move(answer);
  changed_.notify_all();
}

std::optional<nlohmann::json> PushPublisher::control(nlohmann::json commands, std::string& error) {
  // The lock is held from here through the publish and released only inside the waits. An answer
  // that comes at once therefore blocks in answered() until the second wait has begun, and its
  // wake-up is not lost.
  std::unique_lock lock(mutex_);
  // Sending before the subscription is acknowledged could let the answer go by unheard.
  if (!changed_.wait_for(lock, kControlWait, [&] { return listening_; })) {
    error = "the push service is not connected to the broker";
    return std::nullopt;
  }
  // Clears what an earlier call left, or the second wait would end at once with an old answer.
  answer_.reset();
  const std::string correlation = std::to_string(++asked_);
  for (auto& command : commands["commands"]) command["correlationData"] = correlation;
  const std::string text = commands.dump();
  if (mosquitto_publish(client_, nullptr, kControlTopic, static_cast<int>(text.size()), text.data(), 1, false) !=
      MOSQ_ERR_SUCCESS) {
    error = "the command could not be sent to the broker";
    return std::nullopt;
  }
  if (!changed_.wait_for(lock, kControlWait, [&] { return answer_.has_value(); })) {
    error = "the broker did not answer the account command";
    return std::nullopt;
  }
  // Moving out leaves the optional engaged with a moved-from value, which is why the next call
  // resets it first.
  return std::move(answer_);
}

}  // namespace merova::store
