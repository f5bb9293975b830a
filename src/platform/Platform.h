#pragma once
// The services the application reaches through the accessors below: one
// backend's, installed once per process (or per headless test). What fills
// them, and the ports they are made of, is the composition's
// (platform/composition/Services.h); a caller of httpClient(),
// pushRegistrar() or appleIDAuthorizer() includes that port's own header.
#include <string>

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/KeychainItemStore.h"
#include "platform/OutsideOpenPolicy.h"
#include "platform/Queue.h"
#include "platform/Trace.h"
#include "platform/UserDefaults.h"

namespace platform {

struct Services;
namespace http {
class HttpClient;
}
namespace push {
class PushRegistrar;
}
namespace auth {
class AppleIDAuthorizer;
}
namespace ui {
class Application;
}
class NetworkMonitor;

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
// The push-messaging client's state file in that folder. A start stops when
// it is there but cannot be read, so that its device id is never written over.
inline constexpr const char* kPushClientStateFile = "push-client.json";
// The notification permission the user gave, in the same folder.
inline constexpr const char* kPushPermissionFile = "push-permission";
push::PushRegistrar& pushRegistrar();
auth::AppleIDAuthorizer& appleIDAuthorizer();
// Whether there is a network (platform/NetworkMonitor.h).
NetworkMonitor& networkMonitor();
const OutsideOpenPolicy& outsideOpenPolicy();
ui::Application& application();

}  // namespace platform
