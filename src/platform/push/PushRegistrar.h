#pragma once
// The platform's push port: notification permission, registration for
// remote pushes (token bytes or an error) and, later, their delivery. The
// application's delegate hears every answer on the main queue, never inside
// the call that asked.
#include <optional>
#include <string>
#include <utility>

#include "platform/Liveness.h"
#include "platform/Result.h"
#include "platform/Value.h"
#include "platform/ui/ApplicationState.h"

namespace platform::push {

// The kinds of notification a user may allow, as the phone numbers them.
enum NotificationType : unsigned { None = 0, Badge = 1, Sound = 2, Alert = 4 };

struct NotificationSettings {
  unsigned types = None;
  bool operator==(const NotificationSettings&) const = default;
};

// Where the application was when a push reached it.
using ApplicationState = ui::ApplicationState;

// Implemented by the application; called on the main queue.
class PushDelegate {
 public:
  virtual ~PushDelegate() = default;
  // The answer to registerUserNotificationSettings: the types the user allowed.
  virtual void didRegisterUserNotificationSettings(const NotificationSettings& granted) = 0;
  // Registration succeeded: the device token's raw bytes.
  virtual void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& tokenBytes) = 0;
  // Registration failed (no broker, time-out, ...).
  virtual void didFailToRegisterForRemoteNotificationsWithError(const Error& error) = 0;
  // A push arrived after registration: the payload as the phone's JSON dictionary.
  virtual void didReceiveRemoteNotification(const ValueMap& payload, ApplicationState state) = 0;
};

class PushRegistrar {
 public:
  virtual ~PushRegistrar() = default;
  // Who hears the answers; nullptr stops them. Set before asking.
  virtual void setDelegate(PushDelegate* delegate) = 0;
  // Asks for permission for the types: the first time in an installation the
  // user is asked, later the kept answer is given. Answers later through
  // didRegisterUserNotificationSettings with the granted types.
  virtual void registerUserNotificationSettings(const NotificationSettings& requested) = 0;
  // The types granted so far; None before the user answered.
  virtual NotificationSettings currentUserNotificationSettings() const = 0;
  // Starts registration; answers later with a token or an error, once per call.
  virtual void registerForRemoteNotifications() = 0;
};

// A registrar for a backend without push: nothing granted, registration fails.
class UnavailablePushRegistrar : public PushRegistrar {
 public:
  void setDelegate(PushDelegate* delegate) override { delegate_ = delegate; }
  void registerUserNotificationSettings(const NotificationSettings& requested) override;
  NotificationSettings currentUserNotificationSettings() const override { return {}; }
  void registerForRemoteNotifications() override;

 private:
  PushDelegate* delegate_ = nullptr;
  Liveness liveness_;
};

// The answer to the permission prompt, kept in the container (outside the
// user defaults) so that the user is asked once per installation.
class PermissionFile {
 public:
  explicit PermissionFile(std::string path) : path_(std::move(path)) {}
  // The kept answer; nullopt when the user was never asked (or the file is damaged).
  std::optional<NotificationSettings> load() const;
  Status save(const NotificationSettings& granted) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The token of this installation, kept in the container: made of 32 random
// bytes on first use, so a new installation has a new token. The file follows
// keptRandomBytes' rules.
class TokenFile {
 public:
  static constexpr size_t kTokenBytes = 32;
  explicit TokenFile(std::string path) : path_(std::move(path)) {}
  // The kept token, or a new one written atomically; an error when none can be kept.
  Result<std::string> loadOrCreate() const;

 private:
  std::string path_;
};

// A push as a broker delivers it: the phone's JSON dictionary, at most 4096
// bytes and 16 levels deep; nullopt for anything else.
std::optional<ValueMap> parsePayload(const std::string& bytes);

// Lower-case hex, two digits a byte.
std::string hex(const std::string& bytes);

// `count` bytes from the kernel's random source; `what` names them in the error.
Result<std::string> randomBytes(std::size_t count, const std::string& what);

struct KeptBytes {
  std::string bytes;
  bool made = false;  // new: nothing was kept before
};
// Random bytes kept as hex text in a file of the container: the kept ones, or
// `count` new ones written atomically (0600). A file that cannot be read is an
// error and stays as it is; a damaged or oversized one is kept aside as
// <path>.corrupt before new bytes take its place. `what` names them in errors and the log.
Result<KeptBytes> keptRandomBytes(const std::string& path, std::size_t count, const std::string& what);

}  // namespace platform::push
