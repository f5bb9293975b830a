#pragma once
#include <memory>
#include <string>

#include "platform/KeychainItemStore.h"

namespace platform::gtk {

// Keychain items in the desktop's keyring through the Secret Service
// (GNOME Keyring, KWallet, KeePassXC): generic passwords of the schema
// com.merova.shop.Keychain (attributes service and account) in the default
// collection, encrypted at rest and unlocked with the user's login. Like the
// phone keychain they belong to the user, not to an installation.
//
// Every call is a blocking D-Bus round trip: open the store, and make the
// first calls, off the window's thread.
class SecretServiceKeychainItemStore : public KeychainItemStore {
 public:
  // Connects and makes sure the default collection is unlocked; the desktop
  // asks the user when it is locked. Fails when there is no Secret Service
  // or the collection stays locked (the message names the keyring), so a
  // caller never mistakes a locked item for a missing one.
  // `lockFile`: taken around every update, for the other processes.
  static Result<std::unique_ptr<SecretServiceKeychainItemStore>> open(std::string lockFile);
  // Whether a Secret Service runs on the session bus now (nothing is started for the question).
  static bool available();

  std::optional<std::string> find(const KeychainItemName& name) const override;
  Status save(const KeychainItemName& name, const std::string& data) override;
  Result<std::optional<std::string>> update(const KeychainItemName& name, const Change& change) override;
  Status remove(const KeychainItemName& name) override;

 private:
  explicit SecretServiceKeychainItemStore(std::string lockFile) : lockFile_(std::move(lockFile)) {}
  Result<std::optional<std::string>> lookup(const KeychainItemName& name) const;
  std::string lockFile_;
};

}  // namespace platform::gtk
