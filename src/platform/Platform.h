#pragma once
// The services one backend provides, installed once per process (or per
// headless test) and reached through the accessors below.
#include <memory>

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/KeychainItemStore.h"
#include "platform/OutsideOpenPolicy.h"
#include "platform/Queue.h"
#include "platform/Trace.h"
#include "platform/UserDefaults.h"
#include "platform/auth/AppleIDAuthorization.h"
#include "platform/http/HttpClient.h"
#include "platform/push/PushRegistrar.h"

namespace platform {

namespace ui {
class Application;
class UiBackend;
}  // namespace ui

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
  std::unique_ptr<ui::UiBackend> ui;
  // Set by the backend once the application delegate exists.
  std::unique_ptr<ui::Application> application;
  bool echoLogToStderr = true;
};

// Installs the services (replacing any before); nullptr uninstalls.
void install(Services* services);
bool installed();

Clock& clock();
MainQueue& mainQueue();
BackgroundQueue& backgroundQueue();
Trace& trace();
UserDefaults& standardUserDefaults();
KeychainItemStore& keychain();
Bundle& mainBundle();
Device& device();
// The shared HTTP client and, through it, the shared HTTP cookie storage.
http::HttpClient& httpClient();
// The application's documents folder (it exists).
const std::string& documentsDirectory();
// The container's Library folder (it exists).
const std::string& libraryDirectory();
push::PushRegistrar& pushRegistrar();
auth::AppleIDAuthorizer& appleIDAuthorizer();
const OutsideOpenPolicy& outsideOpenPolicy();
ui::Application& application();

}  // namespace platform
