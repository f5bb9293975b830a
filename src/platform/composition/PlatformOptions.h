#pragma once
// What the process entry tells a backend about where and how to run.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/http/HttpClient.h"

namespace platform {

// The desktop's name for the app (GApplication and D-Bus id) and its user
// defaults' domain. Later derived from the container; until then only here.
inline constexpr const char* kApplicationIdentifier = "com.merova.shop";

enum class KeychainChoice { Auto, SecretService, File };

struct PlatformOptions {
  // One installation: Documents/, Library/Preferences/, Library/WebKit/...
  std::string containerDir;
  // The keychain file's folder; outlives the container.
  std::string keychainDir;
  // Where the desktop keeps the keychain items: the Secret Service when one
  // runs on the session bus, else the file (Auto); or only one of them.
  KeychainChoice keychain = KeychainChoice::Auto;
  std::string resourcesDir;
  // The folder of the desktop's web process extension, which tells the web
  // views which frame raises each dialog; the desktop does not start without it.
  std::string webExtensionsDir;
  // The desktop's id for this installation (see applicationIdFor).
  std::string applicationId = kApplicationIdentifier;
  DeviceProfile profile;
  // A PEM certificate trusted for trustedHost only (a store with its own certificate).
  std::string trustedCertificate;
  std::string trustedHost;
  std::string traceFile;
  // The app's own diagnostic lines on stderr too, not only in the desktop's log.
  bool verbose = false;
  // The MQTT broker the desktop's push port registers at, always over TLS.
  std::string pushGatewayHost = "127.0.0.1";
  int pushGatewayPort = 8883;
  // Where the gateway takes a device's broker credential, an https address.
  std::string pushCredentialUrl;
  // The answer the permission prompt gets without showing (tests, kiosks); unset: the user is asked.
  std::optional<bool> pushPermissionAllowed;
  // How long registration waits for the broker before it fails, in seconds.
  double pushRegistrationTimeout = 10;
  // The Apple ID sign-in's OpenID Connect provider (its issuer address) and
  // the client id it knows the app by; an empty provider turns sign-in off.
  std::string appleIDProvider = "https://appleid.apple.com";
  std::string appleIDClientId = "com.merova.shop";
  // How long a sign-in may stay open before it fails, in seconds.
  double appleIDTimeout = 300;
  // The largest response body the HTTP client reads, in bytes.
  std::size_t httpBodyLimit = 10 * 1024 * 1024;
  // Schemes besides http(s), mailto and tel that may be handed to the
  // desktop: by default the sibling apps'.
  std::vector<std::string> outsideOpenSchemes{"rororudovorov", "vivoduzavor"};
  // Terminate normally this many seconds after the first page load finished.
  std::optional<double> quitAfterLoad;
  // Write a PNG of the window just before terminating.
  std::string screenshotFile;
  // One running instance per installation: a second start hands over to it.
  bool singleInstance = false;
  // Requests the application makes as it starts, sent before it runs; its
  // identical requests take their answers (see PrefetchingHttpClient).
  std::vector<http::Request> earlyRequests;
  // Started by D-Bus activation: what the desktop wants (activate, open an
  // address, a notification's action) comes over the bus.
  bool dbusService = false;
  // Pushes that come while the app is not running are shown by the push
  // agent of this container (once notifications are allowed).
  bool backgroundPushes = true;
  // The flags of this installation as given (not those of one run, nor the
  // addresses): the push agent starts the app with them.
  std::vector<std::string> installationArguments;
};

// The desktop's id for one installation: the app's own for the default
// container, one derived from the folder's path for any other, so two
// installations never meet on the session bus.
std::string applicationIdFor(const std::string& containerDir, bool isDefaultContainer);

}  // namespace platform
