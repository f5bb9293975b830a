#pragma once
// The desktop's push port: the device registers at an MQTT broker over TLS
// (client id = push id, persistent session, QoS 1 subscription to
// merova/push/<push id>) and the broker's messages are its pushes. The
// permission is asked once per installation by an alert in the window.
#include <memory>
#include <optional>
#include <string>

#include "platform/Liveness.h"
#include "platform/Queue.h"
#include "platform/push/PushRegistrar.h"

struct mosquitto;

namespace platform::gtk {

struct MosquittoPushOptions {
  std::string host = "127.0.0.1";
  int port = 8883;
  // PEM file the broker's certificate must chain to; empty: the system's CAs.
  std::string caFile;
  std::string libraryDirectory;  // where the token and the permission answer are kept
  double registrationTimeoutSeconds = 10;
  // Answers the prompt without showing it.
  std::optional<bool> presetPermission;
};

class MosquittoPush : public push::PushRegistrar {
 public:
  MosquittoPush(MosquittoPushOptions options, MainQueue& main);
  ~MosquittoPush() override;

  void setDelegate(push::PushDelegate* delegate) override { delegate_ = delegate; }
  void registerUserNotificationSettings(const push::NotificationSettings& requested) override;
  push::NotificationSettings currentUserNotificationSettings() const override;
  void registerForRemoteNotifications() override;

 private:
  void askWhenAWindowShows(push::NotificationSettings requested, int attempt);
  void answerPermission(push::NotificationSettings granted);
  void subscribed();
  void failRegistration(const std::string& why);
  void received(std::string topic, std::string payload);

  MosquittoPushOptions options_;
  MainQueue& main_;
  push::PushDelegate* delegate_ = nullptr;
  push::PermissionFile permission_;
  push::TokenFile tokenFile_;
  std::optional<push::NotificationSettings> granted_;
  bool asking_ = false;
  std::string token_, topic_;
  // Its network thread is stopped before this object goes, so its callbacks may use `this`.
  ::mosquitto* client_ = nullptr;
  // Registrations waiting for the broker's acknowledgement of the subscription.
  int pending_ = 0;
  bool subscribed_ = false;
  Liveness liveness_;
};

}  // namespace platform::gtk
