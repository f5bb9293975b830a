#pragma once
// The desktop's push port: the device registers at an MQTT broker over TLS
// (client id = push id, persistent session, QoS 1 subscription to
// merova/push/<push id>) and the broker's messages are its pushes. The
// permission is asked once per installation by an alert in the window.
//
// Delivery: while the window is active a push goes straight to the
// delegate (state active); otherwise, and for pushes that waited at the
// broker while the app was not running, the desktop shows a notification
// whose click delivers it through the application (state inactive).
//
// The network loop runs on a thread of our own and speaks the few MQTT
// packets a subscriber needs over GnuTLS, which the process has loaded for
// its other TLS already (an MQTT library would bring OpenSSL, ~5 MB more).
// Each attempt is bounded: a socket that fails or is closed before the
// broker's CONNACK ends it at once, and so does a broker silent past the
// bound. Attempts are spaced 1 s, doubling to 60 s; a connection that stood
// starts over at 1 s.
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/Liveness.h"
#include "platform/Queue.h"
#include "platform/gtk/push/BrokerAccount.h"
#include "platform/gtk/push/MqttPackets.h"
#include "platform/push/PushNotice.h"
#include "platform/push/PushRegistrar.h"

namespace platform::gtk {

class TlsTrust;

struct MosquittoPushOptions {
  std::string host = "127.0.0.1";
  int port = 8883;
  // PEM file the broker's certificate must chain to; empty: the system's CAs.
  std::string caFile;
  std::string libraryDirectory;  // where the token and the permission answer are kept
  double registrationTimeoutSeconds = 10;
  // Answers the prompt without showing it.
  std::optional<bool> presetPermission;
  // An attempt that has no CONNACK by then has failed.
  double connectTimeoutSeconds = 10;
  // Where the push gateway takes this installation's broker credential (https).
  std::string credentialUrl;
};

// What the desktop offers the port; the application loop sets it once it runs.
struct PushDesktop {
  // Whether the user looks at the app's window now.
  std::function<bool()> windowActive;
  // Shows the push as a desktop notification; `json` is the payload's text as it came.
  std::function<void(const ValueMap& payload, const std::string& json)> notify;
};

class MosquittoPush : public push::PushRegistrar {
 public:
  MosquittoPush(MosquittoPushOptions options, MainQueue& main);
  ~MosquittoPush() override;

  void setDelegate(push::PushDelegate* delegate) override { delegate_ = delegate; }
  void registerUserNotificationSettings(const push::NotificationSettings& requested) override;
  push::NotificationSettings currentUserNotificationSettings() const override;
  // The first registration makes the installation's broker credential and registers it with the gateway.
  void registerForRemoteNotifications() override;
  // Without a desktop (tests of the port alone) every push goes to the delegate, state active.
  void setDesktop(PushDesktop desktop) { desktop_ = std::move(desktop); }

 private:
  void askWhenAWindowShows(push::NotificationSettings requested, int attempt);
  void answerPermission(push::NotificationSettings granted);
  void subscribed();
  void failRegistration(const std::string& why);
  void received(const std::string& topic, const std::string& payload, push::PushOrigin origin);
  // Network thread.
  void run();
  bool attempt(std::string& why);
  std::string handle(const mqtt::Packet& packet, const std::function<std::string(const std::string&)>& send);
  bool pause(int seconds);
  void report(nlohmann::json fields, std::string line);

  MosquittoPushOptions options_;
  MainQueue& main_;
  push::PushDelegate* delegate_ = nullptr;
  push::PermissionFile permission_;
  push::TokenFile tokenFile_;
  std::optional<push::NotificationSettings> granted_;
  bool asking_ = false;
  std::string token_, clientId_, topic_;
  bool started_ = false;
  // Stopped before this object goes, so what it posts may use `this`.
  std::thread network_;
  std::unique_ptr<TlsTrust> trust_;  // network thread only
  int wake_ = -1;  // eventfd: the destructor stops the network thread through it
  std::atomic<bool> stopping_{false};
  // Registrations waiting for the broker's acknowledgement of the subscription.
  int pending_ = 0;
  bool subscribed_ = false;
  PushDesktop desktop_;
  // Network thread only: a resumed session at the process's first connection
  // replays what waited at the broker, up to the subscription's answer.
  bool connectedBefore_ = false, replaying_ = false;
  bool connected_ = false;  // network thread only: the broker answered this attempt's CONNECT
  BrokerAccount account_;
  std::atomic<bool> credentialRefused_{false};  // network thread: the last CONNACK refused the account
  Liveness liveness_;
};

}  // namespace platform::gtk
