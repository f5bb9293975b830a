#pragma once
#include <optional>
#include <string>

#include "platform/Result.h"

namespace platform {

// Holds flock(LOCK_EX) on a lock file while it lives; waits for it. Other
// processes that lock the same path wait in turn. A lock file apart from
// the data it guards, because data files are replaced by rename.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Set when the lock could not be taken.
  const std::optional<Error>& error() const { return error_; }

 private:
  int fd_ = -1;
  std::optional<Error> error_;
};

}  // namespace platform
