#pragma once
#include <optional>
#include <string>

#include "platform/KeychainItemStore.h"
#include "platform/Value.h"

namespace platform {

// Keychain items in one private property-list file (generic attribute →
// value data), outside the app's container so that they outlive it.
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

  std::optional<std::string> find(const std::string& generic) const override;
  Status save(const std::string& generic, const std::string& data) override;
  Result<std::optional<std::string>> update(const std::string& generic, const Change& change) override;

  std::string path() const;
  // Set when the file was there at construction but could not be read.
  const std::optional<Error>& loadError() const { return loadError_; }

 private:
  struct Loaded {
    ValueMap items;
    std::optional<std::string> damage;  // why the file did not parse
  };
  Result<Loaded> load() const;

  std::string dir_;
  std::optional<Error> loadError_;
};

}  // namespace platform
