/*
 * Stores items through libsecret's blocking password calls, addressed by the service and account
 * attributes. A store comes into being through open(), which first reaches the service and deals
 * with a locked default collection; after that the object holds just the lock file's path. Reads
 * go through lookup(), which keeps a failure apart from a missing item; update() builds on that
 * difference, while find() folds both into nullopt. GLib errors are taken into an owning pointer
 * after each call and turned into Error values.
 */
#include "platform/gtk/keychain/SecretServiceKeychainItemStore.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "platform/Log.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/posix/FileLock.h"

namespace platform::gtk {
namespace {

// The schema's name and the attributes are what a lookup matches on, so changing either makes
// items already in users' keyrings impossible to find. The null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.merova.shop.Keychain",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

Error keyringError(const std::string& what, const GError* error) {
  return Error{ErrorDomain::Platform, error ? error->code : 0,
               what + ": " + (error ? error->message : "the Secret Service did not say why")};
}

struct SecretValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

// The default collection, unlocked; the desktop prompts while it is locked.
Status unlockDefaultCollection(SecretService* service) {
  GError* raw = nullptr;
  auto collection = GObjectPtr<SecretCollection>::adopt(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  GErrorPtr error(raw);
  // A missing collection is not an error here, so open() succeeds and lookups simply find nothing
  // until something is stored.
  if (error) return keyringError("cannot open the default keyring", error.get());
  // None yet: the first store makes it (the desktop asks for its password).
  if (!collection || !secret_collection_get_locked(collection.get())) return {};
  GCharPtr label(secret_collection_get_label(collection.get()));
  const std::string named =
      "the keyring \"" + std::string(label ? label.get() : "") + "\" (the Secret Service's default)";
  // A one-element list on the stack that borrows the collection; it must not be freed. The list
  // that comes back in unlocked is ours, with a reference on each element.
  GList objects{collection.get(), nullptr, nullptr};
  GList* unlocked = nullptr;
  secret_service_unlock_sync(service, &objects, nullptr, &unlocked, &raw);
  error.reset(raw);
  g_list_free_full(unlocked, g_object_unref);
  if (error) return keyringError("cannot unlock " + named, error.get());
  // A dismissed prompt can end without a GError, so the lock state is asked again instead of
  // taking the lack of an error as success.
  if (secret_collection_get_locked(collection.get()))
    return Error{ErrorDomain::Platform, EACCES,
                 named + " stays locked: the device identifier in it cannot be read; unlock it and start again"};
  return {};
}

}  // namespace

bool SecretServiceKeychainItemStore::available() {
  GError* raw = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) return false;
  // The bus daemon answers this one itself, within 2000 ms or the call fails. A failure counts as
  // no service, which sends the Auto choice to the file.
  GVariant* reply =
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw);
  error.reset(raw);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

Result<std::unique_ptr<SecretServiceKeychainItemStore>> SecretServiceKeychainItemStore::open(std::string lockFile) {
  GError* raw = nullptr;
  auto service = GObjectPtr<SecretService>::adopt(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!service) return keyringError("cannot reach the Secret Service", error.get());
  if (Status unlocked = unlockDefaultCollection(service.get()); !unlocked) return unlocked.error();
  return std::unique_ptr<SecretServiceKeychainItemStore>(new SecretServiceKeychainItemStore(std::move(lockFile)));
}

Result<std::optional<std::string>> SecretServiceKeychainItemStore::lookup(const KeychainItemName& name) const {
  GError* raw = nullptr;
  SecretValuePtr value(secret_password_lookup_binary_sync(schema(), nullptr, &raw, "service", name.service.c_str(),
                                                          "account", name.account.c_str(), nullptr));
  GErrorPtr error(raw);
  if (error) return keyringError("cannot read " + name.account + " from the keyring", error.get());
  // Null without an error means that no such item exists.
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  // Built with the length, so zero bytes inside the data survive: a, zero, b comes back as three
  // bytes.
  return std::optional<std::string>(std::string(data, length));
}

std::optional<std::string> SecretServiceKeychainItemStore::find(const KeychainItemName& name) const {
  auto found = lookup(name);
  if (!found) {
    log("keychain: " + found.error().message);
    return std::nullopt;
  }
  return found.value();
}

// An item with the same service and account is replaced. The label is for people browsing the
// keyring and plays no part in lookups. This takes no file lock; update() calls it with the lock
// already held.
Status SecretServiceKeychainItemStore::save(const KeychainItemName& name, const std::string& data) {
  SecretValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"));
  const std::string label = name.service + " " + name.account;
  GError* raw = nullptr;
  const gboolean stored =
      secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw,
                                        "service", name.service.c_str(), "account", name.account.c_str(), nullptr);
  GErrorPtr error(raw);
  if (!stored) return keyringError("cannot store " + name.account + " in the keyring", error.get());
  return {};
}

Result<std::optional<std::string>> SecretServiceKeychainItemStore::update(const KeychainItemName& name,
                                                                          const Change& change) {
  // The Secret Service has no transaction: the processes of this user agree through a lock file.
  FileLock lock(lockFile_);
  if (lock.error()) return *lock.error();
  // The lock is held from this read to the return. If two processes both want to create an item,
  // the second reads after the first has written and its change sees that value. A failed read
  // stops here, so the change is not told that an unreadable item is absent.
  auto current = lookup(name);
  if (!current) return current.error();
  std::optional<std::string> next = change(current.value());
  // No new value means leave it alone: nothing is written and the caller gets what was read, which
  // may itself be empty.
  if (!next) return current;
  if (Status saved = save(name, *next); !saved) return saved.error();
  return next;
}

Status SecretServiceKeychainItemStore::remove(const KeychainItemName& name) {
  GError* raw = nullptr;
  // The call's boolean result only tells whether something was removed, so it is ignored and the
  // error decides: removing an item that does not exist succeeds.
  secret_password_clear_sync(schema(), nullptr, &raw, "service", name.service.c_str(), "account", name.account.c_str(),
                             nullptr);
  GErrorPtr error(raw);
  if (error) return keyringError("cannot remove " + name.account + " from the keyring", error.get());
  return {};
}

}  // namespace platform::gtk
