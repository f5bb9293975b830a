#pragma once
// One backend's services, as its composition makes them: an object for
// every port, filled by the backend as it starts and installed for the
// accessors of platform/Platform.h.
#include <functional>
#include <memory>
#include <string>

#include "platform/NetworkMonitor.h"
#include "platform/Platform.h"
#include "platform/auth/AppleIDAuthorization.h"
#include "platform/http/HttpClient.h"
#include "platform/push/PushRegistrar.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiBackend.h"

namespace platform {

struct Services {
  std::unique_ptr<Clock> clock;
  std::unique_ptr<MainQueue> mainQueue;
  std::unique_ptr<BackgroundQueue> backgroundQueue;
  std::unique_ptr<Trace> trace;
  std::unique_ptr<UserDefaults> userDefaults;
  std::unique_ptr<KeychainItemStore> keychain;
  std::unique_ptr<Bundle> bundle;
  std::unique_ptr<Device> device;
  // Destroyed before the queues it posts answers to.
  std::unique_ptr<http::HttpClient> httpClient;
  std::string documentsDirectory;
  // The container's Library folder, for files the platform and the push-messaging client keep.
  std::string libraryDirectory;
  // The push port; a backend without one leaves it empty and pushes are unavailable.
  std::unique_ptr<push::PushRegistrar> push;
  // Apple ID sign-in; a backend without one leaves it empty and sign-in fails with NotHandled.
  std::unique_ptr<auth::AppleIDAuthorizer> appleID;
  // What Application::openURL may hand to the desktop (from PlatformOptions::outsideOpenSchemes).
  OutsideOpenPolicy outsideOpen;
  // Whether there is a network; a backend without one leaves it empty and there always is.
  std::unique_ptr<NetworkMonitor> network;
  std::unique_ptr<ui::UiBackend> ui;
  // Set by the backend once the application delegate exists.
  std::unique_ptr<ui::Application> application;
  bool echoLogToStderr = true;
  // Where the log lines go instead of stderr (the desktop's system log), when set.
  std::function<void(const std::string& line)> systemLog;
};

}  // namespace platform
