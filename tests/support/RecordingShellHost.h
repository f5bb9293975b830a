#pragma once
// A host for a main screen made by a test: it records what the screen asks
// of the application, in order, and does nothing else.
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "shell/ShellHost.h"

struct RecordingShellHost : shell::ShellHost {
  void showPushSetting() override { calls.push_back("showPushSetting"); }
  void startPageSettled() override { calls.push_back("startPageSettled"); }
  void procRegisterPush() override { calls.push_back("procRegisterPush"); }
  void setEcLogin(const std::optional<platform::ValueMap>& member) override {
    calls.push_back("setEcLogin");
    handOvers.push_back(member);
  }
  void onSettingPush() override { calls.push_back("onSettingPush"); }
  void offSettingPush() override { calls.push_back("offSettingPush"); }
  void afterPermissionAnswered(std::function<void()> then) override {
    calls.push_back("afterPermissionAnswered");
    then();
  }

  std::vector<std::string> calls;
  std::vector<std::optional<platform::ValueMap>> handOvers;
};
