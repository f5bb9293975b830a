#pragma once
// The desktop's keychain: the Secret Service, or the keychain file when
// there is none (or a setting says so).
#include <memory>

#include "platform/composition/PlatformOptions.h"
#include "platform/posix/FileKeychainItemStore.h"

namespace platform::gtk {

// Chooses the store, logs which one in one line, and moves the file's items
// into the Secret Service: an item found only in the file is copied, read
// back, and only then removed from the file (the file goes with its last
// item). Blocking (D-Bus, and the desktop's unlock prompt): not on the
// window's thread. Fails when the Secret Service is asked for (or runs) but
// cannot be used: its items must never read as missing.
Result<std::shared_ptr<KeychainItemStore>> openDesktopKeychain(KeychainChoice choice,
                                                               std::shared_ptr<FileKeychainItemStore> file);

// The lock file the Secret Service store's updates take: one per user, as the keyring is.
std::string desktopKeychainLockFile();

}  // namespace platform::gtk
