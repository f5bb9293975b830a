#pragma once
// The application as a main screen made ahead of time sees it. The screen
// is built, and its start page loads, while the splash is still up; what
// it asks of the application meanwhile (the start page has settled, push
// consent, a member handed over) waits here, in order, until the screen is
// shown. Dropped unshown, under a forced update, it passes nothing on.
#include <functional>
#include <vector>

#include "shell/ShellHost.h"

class HeldShellHost : public shell::ShellHost {
 public:
  // The host outlives this one.
  explicit HeldShellHost(shell::ShellHost& host) : host_(host) {}

  // The screen is up: what waited runs now, in the order it came; later calls go straight through.
  void release();

  void showPushSetting() override;
  void startPageSettled() override;
  void procRegisterPush() override;
  void setEcLogin(const std::optional<platform::ValueMap>& member) override;
  void onSettingPush() override;
  void offSettingPush() override;
  void afterPermissionAnswered(std::function<void()> then) override;

 private:
  void pass(std::function<void()> call);

  shell::ShellHost& host_;
  bool released_ = false;
  std::vector<std::function<void()>> waiting_;
};
