#include "DataDir.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace merova::store {

void ensureDataDir(const std::string& path) {
  const std::string prefix = "cannot create data directory '" + path + "': ";
  // The directory holds a private key, so it is private to the user; so are parents made for it.
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) throw std::runtime_error(prefix + std::strerror(errno));

  struct stat info {};
  if (g_stat(path.c_str(), &info) != 0) throw std::runtime_error(prefix + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) throw std::runtime_error(prefix + "not a directory");
  // A folder made earlier, by hand or by an older store, may be open to others; ours is closed.
  if (info.st_uid == geteuid() && (info.st_mode & 07777) != 0700 && g_chmod(path.c_str(), 0700) != 0)
    throw std::runtime_error("cannot make data directory '" + path + "' private: " + std::strerror(errno));
  if (g_access(path.c_str(), W_OK | X_OK) != 0)
    throw std::runtime_error("data directory '" + path + "' is not writable: " + std::strerror(errno));
}

}  // namespace merova::store
