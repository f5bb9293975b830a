#pragma once
#include <string>

namespace platform {

// A fresh private folder under the system's temporary folder, removed with
// everything in it at the end. For headless runs and tests.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix = "merova");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  // Where an installation's container and keychain go inside it.
  std::string container() const { return path_ + "/container"; }
  std::string keychain() const { return path_ + "/keychain"; }

 private:
  std::string path_;
};

}  // namespace platform
