/*
 * Creates a uniquely named folder at construction and deletes its whole tree at destruction; an
 * empty path_ means there is nothing to delete.
 */
#include "platform/posix/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (char* made = ::mkdtemp(templ.data())) path_ = made;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform
