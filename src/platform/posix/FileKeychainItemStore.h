#pragma once
#include <string>

#include "platform/KeychainItemStore.h"
#include "platform/Value.h"

namespace platform {

// Keychain items in one private property-list file (generic attribute →
// value data), outside the app's container so that they outlive it.
// Simpler than a real keychain: no encryption at rest beyond the file's
// 0600 mode and the 0700 folder.
class FileKeychainItemStore : public KeychainItemStore {
 public:
  explicit FileKeychainItemStore(std::string directory);

  std::optional<std::string> find(const std::string& generic) const override;
  Status save(const std::string& generic, const std::string& data) override;

  std::string path() const;

 private:
  ValueMap readAll() const;
  std::string dir_;
};

}  // namespace platform
