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
// bound. Attempts are spaced 1 s, doubling to 60 s after every one that
// failed (refused, closed, a bad CONNACK, a protocol error after it); only a
// connection that stood for a while starts over at 1 s.
#include <atomic>
#include <chrono>
#include <deque>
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
#include "platform/push/DropLog.h"
#include "platform/push/HandledMessages.h"
#include "platform/push/PushNotice.h"
#include "platform/push/PushRegistrar.h"

namespace platform::gtk {

class TlsTrust;

struct MqttPushRegistrarOptions {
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
  // Only a connection that stood this long starts the waits over at 1 s: a
  // broker that accepts and then breaks every connection is a failure too.
  double stableConnectionSeconds = 30;
  // Runs `connect` once no other process holds this installation's broker
  // connection (the push agent); unset: at once.
  std::function<void(std::function<void()> connect)> beforeConnecting;
  // Hears the permission as answered, kept or new.
  std::function<void(const push::NotificationSettings& granted)> permissionAnswered;
};

// What the desktop offers the port; the application loop sets it once it runs.
struct PushDesktop {
  // Whether the user looks at the app's window now.
  std::function<bool()> windowActive;
  // Shows the push as a desktop notification; `json` is the payload's text as it came.
  std::function<void(const ValueMap& payload, const std::string& json)> notify;
  // One notification for `more` pushes of a backlog that were not shown; its
  // click delivers the newest of them, `payload`.
  std::function<void(const ValueMap& payload, const std::string& json, std::size_t more)> summarize;
};

class MqttPushRegistrar : public push::PushRegistrar {
 public:
  MqttPushRegistrar(MqttPushRegistrarOptions options, MainQueue& main);
  ~MqttPushRegistrar() override;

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
  void startNetwork();
  // How a message came: during the catch-up of which connection, and its packet.
  struct Arrival {
    bool duringCatchUp = false;
    std::int64_t connectedWallMs = 0;
    std::uint16_t packetId = 0;
    bool duplicate = false;
  };
  void received(const std::string& topic, const std::string& payload, const Arrival& arrival);
  void summarizeWhenQuiet();
  void summarizeIfQuiet();
  void saveHandledSoon();
  // Network thread.
  void run();
  bool attempt(std::string& why);
  std::string handle(const mqtt::Packet& packet, const std::function<std::string(const std::string&)>& send);
  bool pause(std::chrono::milliseconds length);
  void report(nlohmann::json fields, std::string line);

  MqttPushRegistrarOptions options_;
  MainQueue& main_;
  push::PushDelegate* delegate_ = nullptr;
  push::PermissionFile permission_;
  push::TokenFile tokenFile_;
  push::HandledMessages handled_;
  bool saveScheduled_ = false;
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
  // Network thread only: whether what arrives now is the backlog the broker
  // kept for the session, and what tells where it ends.
  bool catchingUp_ = false, subscribedHere_ = false;
  std::int64_t connectedWallMs_ = 0;
  std::chrono::steady_clock::time_point connectSentAt_, lastArrival_;
  std::chrono::steady_clock::duration quietMoment_{};
  // Messages posted to the main queue and not yet taken there.
  std::atomic<int> queued_{0};
  // Main queue only: the backlog of this connection beyond the few shown.
  std::size_t backlogShown_ = 0, backlogMore_ = 0;
  std::optional<std::pair<ValueMap, std::string>> newestBacklog_;
  bool summaryScheduled_ = false;
  std::chrono::steady_clock::time_point summaryDue_;
  std::deque<std::chrono::steady_clock::time_point> notifiedLastMinute_;
  push::DropLog notificationDrops_{"over the notifications a minute"};
  bool connected_ = false;  // network thread only: the broker answered this attempt's CONNECT
  BrokerAccount account_;
  std::atomic<bool> credentialRefused_{false};  // network thread: the last CONNACK refused the account
  std::chrono::steady_clock::time_point connectedAt_;  // network thread only: when it did
  Liveness liveness_;
};

}  // namespace platform::gtk
