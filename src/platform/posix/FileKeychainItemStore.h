#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeychainItemStore.h"
#include "platform/Value.h"

namespace platform {

// Keychain items in one private property-list file (the app's items:
// generic attribute → value data; another service's: its name → a map of
// account → value data), outside the app's container so that they outlive it.
// Simpler than a real keychain: no encryption at rest beyond the file's
// 0600 mode and the 0700 folder. Several installations may share the folder:
// every read goes to the file, and every change holds an exclusive lock on
// a lock file next to it for its read-modify-write.
//
// A file that does not parse (or is over the size cap) reads as no items;
// the next change moves it aside as items.plist.corrupt, logs that, and
// writes a sound one. A file that is there but cannot be read is never
// written over: loadError() says why.
class FileKeychainItemStore : public KeychainItemStore {
 public:
  explicit FileKeychainItemStore(std::string directory);

  std::optional<std::string> find(const KeychainItemName& name) const override;
  Status save(const KeychainItemName& name, const std::string& data) override;
  Result<std::optional<std::string>> update(const KeychainItemName& name, const Change& change) override;
  // The last item's removal removes the file.
  Status remove(const KeychainItemName& name) override;

  // Every item's name, in no particular order.
  std::vector<KeychainItemName> names() const;
  std::string path() const;
  // Set when the file was there at construction but could not be read.
  const std::optional<Error>& loadError() const { return loadError_; }

 private:
  struct Loaded {
    ValueMap items;
    std::optional<std::string> damage;  // why the file did not parse
  };
  Result<Loaded> load() const;
  // Under the lock: reads the items, lets `edit` change them and writes them
  // back, unless it answers false (nothing changed).
  Status rewrite(const std::function<bool(ValueMap&)>& edit);

  std::string dir_;
  std::optional<Error> loadError_;
};

}  // namespace platform
