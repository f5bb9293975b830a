/*
 * Picks between the keychain file and the keyring, and on the keyring path carries the file's
 * items over before handing the store out. The move does not affect the result: an item that fails
 * to move is logged and stays in the file, to be tried at the next opening. The returned keyring
 * store does not look in the file.
 */
#include "platform/gtk/keychain/DesktopKeychain.h"

#include <glib.h>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/gtk/keychain/SecretServiceKeychainItemStore.h"

namespace platform::gtk {
namespace {

// The name of an item in log lines; never its data.
std::string described(const KeychainItemName& name) { return name.service + "/" + name.account; }

void moveFileItems(FileKeychainItemStore& file, KeychainItemStore& keyring) {
  for (const KeychainItemName& name : file.names()) {
    auto data = file.find(name);
    if (!data) continue;
    // The change writes only when the keyring has nothing, and the result is what the keyring then
    // holds. With "A" in the file, an empty keyring gives "A" and the move goes on; a keyring
    // holding "B" gives "B" and both stay. An equal value left by an interrupted move also goes on
    // to the removal.
    auto there = keyring.update(
        name, [&](const std::optional<std::string>& current) { return current ? std::optional<std::string>() : data; });
    if (!there) {
      log("keychain: " + described(name) + " stays in the file: " + there.error().message);
      continue;
    }
    if (there.value() != data) {
      // The keyring had its own already (another installation moved first, or wrote since): it counts.
      log("keychain: " + described(name) +
          " differs in the file and the keyring; the keyring's counts, the file's is kept");
      continue;
    }
    // Removed only once the keyring gives the same data back.
    if (keyring.find(name) != data) {
      log("keychain: " + described(name) + " did not read back from the keyring; it stays in the file");
      continue;
    }
    if (Status removed = file.remove(name); !removed)
      log("keychain: cannot remove " + described(name) + " from the file: " + removed.error().message);
    else log("keychain: moved " + described(name) + " from the file into the keyring");
  }
}

}  // namespace

std::string desktopKeychainLockFile() { return files::join(g_get_user_runtime_dir(), "merova-shop-keychain.lock"); }

Result<std::shared_ptr<KeychainItemStore>> openDesktopKeychain(KeychainChoice choice,
                                                               std::shared_ptr<FileKeychainItemStore> file) {
  // The File choice is tested first, so it makes no D-Bus call.
  if (choice == KeychainChoice::File ||
      (choice == KeychainChoice::Auto && !SecretServiceKeychainItemStore::available())) {
    log("keychain: the file " + file->path());
    return std::shared_ptr<KeychainItemStore>(std::move(file));
  }
  auto keyring = SecretServiceKeychainItemStore::open(desktopKeychainLockFile());
  if (!keyring) return Error{keyring.error().domain, keyring.error().code, "the keychain: " + keyring.error().message};
  log("keychain: the Secret Service's default keyring");
  moveFileItems(*file, *keyring.value());
  return std::shared_ptr<KeychainItemStore>(std::move(keyring.value()));
}

}  // namespace platform::gtk
