#pragma once
// What a backend with notifications of its own (the desktop's) shows of a
// push that does not go straight to the application: the decision, and the
// notification's texts. Plain functions, fuzzed and tested on their own.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace platform::push {

// Where a push from the broker goes.
enum class PushRoute {
  Application,   // straight to the push delegate, state active
  Notification,  // a desktop notification; a click delivers it, state inactive
};

// Whether the message waited at the broker while the app was away.
enum class PushOrigin { Live, Waited };

// Waiting pushes are old news: they never interrupt with an alert at the
// start, whatever the window does. Live ones go to the application only
// while the user looks at the window.
PushRoute routeFor(PushOrigin origin, bool windowActive);

// Caps for what a notification server is handed: a summary is one line.
inline constexpr std::size_t kMaxNoticeTitleBytes = 200;
inline constexpr std::size_t kMaxNoticeBodyBytes = 1000;

struct PushNotice {
  std::string title, body;
  // "push-<i>" for a message id, so a resend replaces its notification; else nullopt.
  std::optional<std::string> id;
  // aps.badge when it is a whole number from 0 to 99999.
  std::optional<long> badge;
  bool operator==(const PushNotice&) const = default;
};

// The notification for a payload: aps.alert as text (the app's name is the
// title), or a dictionary with "title" and "body". Without usable alert
// text the app's name alone. Control characters other than line breaks are
// dropped, texts capped at a character boundary, invalid UTF-8 replaced.
PushNotice noticeFor(const ValueMap& payload, const std::string& appName);

}  // namespace platform::push
