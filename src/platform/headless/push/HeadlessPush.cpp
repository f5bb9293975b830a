/*
 * Plays the notification permission prompt, the registration and incoming pushes. Each result is
 * posted to the main queue, and delegate_ is looked up when the task runs, so a delegate set in
 * the meantime gets it.
 */
#include "platform/headless/push/HeadlessPush.h"

#include "platform/Log.h"

namespace platform::headless {

// Memory comes first, then the permission file, then default settings when no answer exists yet.
push::NotificationSettings HeadlessPush::currentUserNotificationSettings() const {
  if (granted_) return *granted_;
  if (permission_)
    if (auto kept = permission_->load()) return *kept;
  return {};
}

void HeadlessPush::registerUserNotificationSettings(const push::NotificationSettings& requested) {
  std::optional<push::NotificationSettings> kept = granted_;
  if (!kept && permission_) kept = permission_->load();
  const bool prompted = !kept;
  if (!kept) {
    prompts_.push_back(requested.types);
    // Asking for Alert and Badge while the user allows Alert and Sound grants Alert alone.
    kept = push::NotificationSettings{requested.types & userAllows};
    // A failed save is only logged: the answer still holds for this object through granted_.
    if (permission_)
      if (Status s = permission_->save(*kept); !s) log("cannot keep the notification permission: " + s.error().message);
  }
  granted_ = kept;
  main_.postAfter(prompted ? answerDelay : Duration(0), liveness_.guard([this, answer = *kept] {
    if (delegate_) delegate_->didRegisterUserNotificationSettings(answer);
  }));
}

void HeadlessPush::registerForRemoteNotifications() {
  ++registrations_;
  // Token and error are copied at the call, so changing them later affects only later
  // registrations.
  auto answer = liveness_.guard([this, token = token, error = registrationError] {
    if (!delegate_) return;
    if (error)
      delegate_->didFailToRegisterForRemoteNotificationsWithError(*error);
    else if (token)
      delegate_->didRegisterForRemoteNotificationsWithDeviceToken(*token);
  });
  if (registrationDelay.count() > 0)
    main_.postAfter(registrationDelay, answer);
  else
    main_.post(answer);
}

void HeadlessPush::deliver(const ValueMap& payload, push::ApplicationState state) {
  main_.post(liveness_.guard([this, payload, state] {
    if (delegate_) delegate_->didReceiveRemoteNotification(payload, state);
  }));
}

}  // namespace platform::headless
