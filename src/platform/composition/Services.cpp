/*
 * Gives callers free functions for the services of the backend installed last, held as one plain
 * pointer that this code does not own. The accessors read through that pointer on each call, so
 * install() must come first and the object must stay alive while they are in use. Logging works
 * before that too.
 */
#include "platform/composition/Services.h"

#include <cassert>
#include <cstdio>

#include "platform/Log.h"
#include "platform/LogText.h"

namespace platform {
namespace {
Services* services = nullptr;

Services& get() {
  assert(services && "no platform installed");
  return *services;
}
}  // namespace

void install(Services* s) { services = s; }
bool installed() { return services != nullptr; }

Clock& clock() { return *get().clock; }
MainQueue& mainQueue() { return *get().mainQueue; }
BackgroundQueue& backgroundQueue() { return *get().backgroundQueue; }
Trace& trace() { return *get().trace; }
UserDefaults& standardUserDefaults() { return *get().userDefaults; }
KeychainItemStore& keychain() { return *get().keychain; }
Bundle& mainBundle() { return *get().bundle; }
Device& device() { return *get().device; }
http::HttpClient& httpClient() { return *get().httpClient; }
const std::string& documentsDirectory() { return get().documentsDirectory; }
const std::string& libraryDirectory() { return get().libraryDirectory; }
push::PushRegistrar& pushRegistrar() {
  Services& s = get();
  // An empty port is filled on the first call and kept in the services, so later calls return the
  // same object.
  if (!s.push) s.push = std::make_unique<push::UnavailablePushRegistrar>();
  return *s.push;
}
auth::AppleIDAuthorizer& appleIDAuthorizer() {
  Services& s = get();
  if (!s.appleID) s.appleID = std::make_unique<auth::UnavailableAppleIDAuthorizer>();
  return *s.appleID;
}
NetworkMonitor& networkMonitor() {
  Services& s = get();
  if (!s.network) s.network = std::make_unique<SteadyNetworkMonitor>();
  return *s.network;
}
const OutsideOpenPolicy& outsideOpenPolicy() { return get().outsideOpen; }
ui::Application& application() { return *get().application; }

namespace ui {
// Answers null with nothing installed, where the accessors above assert.
UiBackend* backend() { return services ? services->ui.get() : nullptr; }
}  // namespace ui

void log(const std::string& original) {
  const std::string line = loggedText(original);
  // A system log takes the place of stderr whatever echoLogToStderr says; the trace gets the line
  // in addition.
  if (services && services->systemLog) {
    services->systemLog(line);
  } else if (!services || services->echoLogToStderr) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
  }
  if (services && services->trace) services->trace->emit("log", {{"line", line}});
}

}  // namespace platform
