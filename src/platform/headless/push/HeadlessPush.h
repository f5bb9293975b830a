#pragma once
// The headless push port: the user's answer to the permission prompt and the
// outcome of registration are set by the test; answers come on the main
// queue. Like the desktop backend, the prompt's answer is kept in the
// container, so a second launch of one installation is not asked again.
//
// Simpler than the real thing: no broker; the token is whatever the test
// set, and registration answers at once (or after `registrationDelay`).
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/Queue.h"
#include "platform/push/PushRegistrar.h"

namespace platform::headless {

class HeadlessPush : public push::PushRegistrar {
 public:
  explicit HeadlessPush(MainQueue& main) : main_(main) {}
  // Where the prompt's answer is kept; set when the container is known.
  void setPermissionFile(std::string path) { permission_.emplace(std::move(path)); }

  void setDelegate(push::PushDelegate* delegate) override { delegate_ = delegate; }
  void registerUserNotificationSettings(const push::NotificationSettings& requested) override;
  push::NotificationSettings currentUserNotificationSettings() const override;
  void registerForRemoteNotifications() override;

  // What the user answers when the prompt shows: the types allowed
  // (intersected with those asked for).
  unsigned userAllows = push::Alert | push::Sound | push::Badge;
  // How long the user takes to answer a prompt that shows.
  Duration answerDelay{0};
  // What registration gives: the error when set, else the token; with
  // neither it stays unanswered, as while a broker is not reached yet.
  std::optional<std::string> token;
  std::optional<Error> registrationError;
  Duration registrationDelay{0};

  // Each prompt shown, with the types it asked for.
  const std::vector<unsigned>& prompts() const { return prompts_; }
  int registrations() const { return registrations_; }
  // A push reaching the application.
  void deliver(const ValueMap& payload, push::ApplicationState state);

 private:
  MainQueue& main_;
  push::PushDelegate* delegate_ = nullptr;
  std::optional<push::PermissionFile> permission_;
  std::optional<push::NotificationSettings> granted_;
  std::vector<unsigned> prompts_;
  int registrations_ = 0;
  Liveness liveness_;
};

}  // namespace platform::headless
