/*
 * Queues calls to the wrapped host as closures until release(), then forwards them directly. Each
 * override wraps its call in a lambda and hands it to pass(), which alone decides between running
 * and queueing.
 */
#include "app/HeldShellHost.h"

#include <utility>

void HeldShellHost::release() {
  if (released_) return;
  released_ = true;
  // A call made while these run goes straight through.
  for (auto& call : std::exchange(waiting_, {})) call();
}

void HeldShellHost::pass(std::function<void()> call) {
  if (released_) call();
  else waiting_.push_back(std::move(call));
}

void HeldShellHost::showPushSetting() {
  pass([this] { host_.showPushSetting(); });
}
void HeldShellHost::startPageSettled() {
  pass([this] { host_.startPageSettled(); });
}
void HeldShellHost::procRegisterPush() {
  pass([this] { host_.procRegisterPush(); });
}
void HeldShellHost::setEcLogin(const std::optional<platform::ValueMap>& member) {
  // The member is captured by copy, since the caller's reference may be gone by the time the queue
  // runs.
  pass([this, member] { host_.setEcLogin(member); });
}
void HeldShellHost::onSettingPush() {
  pass([this] { host_.onSettingPush(); });
}
void HeldShellHost::offSettingPush() {
  pass([this] { host_.offSettingPush(); });
}
void HeldShellHost::afterPermissionAnswered(std::function<void()> then) {
  pass([this, then = std::move(then)]() mutable { host_.afterPermissionAnswered(std::move(then)); });
}
