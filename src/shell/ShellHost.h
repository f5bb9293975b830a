#pragma once
// What the main screen needs of the application around it. The application
// delegate implements it and hands itself to the main screen it creates;
// tests hand in a recording one. Every call comes on the main queue, from
// the main screen, while the host outlives it.
#include <functional>
#include <optional>

#include "platform/Value.h"

namespace shell {

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // A store page asked for the push settings screen (its URL command).
  virtual void showPushSetting() = 0;
  // The start page has committed, or its load failed before or after
  // commit: what was held for the main screen may now load. Called on
  // every such event; the host acts on the first.
  virtual void startPageSettled() = 0;
  // A page finished loading; the first time after installation the host
  // asks the page for its push-consent popup.
  virtual void procRegisterPush() = 0;
  // A store page handed the signed-in member over: its object, or nullopt
  // when the payload was no usable JSON object.
  virtual void setEcLogin(const std::optional<platform::ValueMap>& member) = 0;
  // A store page's consent popup answered yes, or no.
  virtual void onSettingPush() = 0;
  virtual void offSettingPush() = 0;
  // Runs `then` on the main queue once the notification permission the
  // launch asked for has been answered (soon, when it was answered before):
  // the screen's own prompts wait for it, one prompt at a time.
  virtual void afterPermissionAnswered(std::function<void()> then) = 0;
};

}  // namespace shell
