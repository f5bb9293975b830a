#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace platform {

// The app's own service: the items the application names by their generic
// attribute alone (the device item) belong to it.
inline constexpr const char* kKeychainAppService = "com.merova.shop";

// A generic-password item's name: the service it belongs to and the account
// in that service. A platform secret (a per-installation credential, say)
// takes a service of its own and an account that says whose it is.
struct KeychainItemName {
  std::string service = kKeychainAppService;
  std::string account;
  // The application's items: its service, the generic attribute as account.
  KeychainItemName(std::string generic) : account(std::move(generic)) {}  // NOLINT: implicit on purpose
  KeychainItemName(const char* generic) : account(generic) {}             // NOLINT
  KeychainItemName(std::string service_, std::string account_)
      : service(std::move(service_)), account(std::move(account_)) {}
  bool isAppItem() const { return service == kKeychainAppService; }
};

// Generic-password items, each matched by its name. The application reads
// and writes only an item's value data.
class KeychainItemStore {
 public:
  // Given the item's current value data (nullopt when there is no item), the
  // data to store, or nullopt to leave the item as it is.
  using Change = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;

  virtual ~KeychainItemStore() = default;
  // The item's value data, or nullopt when there is no such item.
  virtual std::optional<std::string> find(const KeychainItemName& name) const = 0;
  // Creates the item or replaces its value data; durable when ok.
  virtual Status save(const KeychainItemName& name, const std::string& data) = 0;
  // Reads the item, asks `change` and stores its answer, with no other
  // store over the same items (in this process or another) writing in
  // between: two first starts that each store an identifier unless one is
  // there end with one. The result is the item's data afterwards; an error
  // when the items could not be read or written (nothing was changed).
  virtual Result<std::optional<std::string>> update(const KeychainItemName& name, const Change& change) = 0;
  // Deletes the item; ok when it is gone (or was never there).
  virtual Status remove(const KeychainItemName& name) = 0;
};

}  // namespace platform
