#pragma once
#include <string>

#include "platform/Result.h"
#include "platform/composition/PlatformOptions.h"
#include "platform/composition/Services.h"

namespace platform {

// The folders of one installation inside its container.
struct ContainerLayout {
  std::string root, documents, preferences, webkit, cookies;
  std::string defaultsFile() const;
  // The shared HTTP client's persistent cookies.
  std::string cookieFile() const;
};
ContainerLayout layoutOf(const PlatformOptions& options);

// Creates the container and keychain folders (0700), sweeps temporary files
// that a crash left, and fills the services both backends share: user
// defaults, keychain, bundle, device, documents folder. Fails with one clear
// message when a folder cannot be created or written.
Status prepareSharedServices(const PlatformOptions& options, Services& services);

}  // namespace platform
