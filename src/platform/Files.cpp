#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace platform::files {
namespace {

constexpr const char* kTempMarker = ".tmp-";

Error errnoError(const std::string& what, const std::string& path) {
  return Error::posix(errno, what + " " + path + ": " + std::strerror(errno));
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

Status ensurePrivateDirectory(const std::string& path) {
  if (path.empty()) return Error::posix(EINVAL, "empty folder name");
  std::string partial;
  std::stringstream parts(path);
  std::string part;
  if (path[0] == '/') partial = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial = join(partial, part);
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errnoError("cannot create", partial);
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return errnoError("cannot open", path);
  if (!S_ISDIR(st.st_mode)) return Error::posix(ENOTDIR, "not a folder: " + path);
  if (::access(path.c_str(), W_OK | X_OK) != 0) return errnoError("cannot write to", path);
  return {};
}

std::optional<std::string> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

Status writeAtomically(const std::string& path, const std::string& bytes) {
  const std::string dir = parentOf(path);
  std::random_device rd;
  const std::string tmp = path + kTempMarker + std::to_string(::getpid()) + "-" + std::to_string(rd());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError("cannot create", tmp);
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = errnoError("cannot write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return e;
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    Error e = errnoError("cannot sync", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return e;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error e = errnoError("cannot replace", path);
    ::unlink(tmp.c_str());
    return e;
  }
  // The rename is durable only once the folder entry is on disk.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

void sweepTemporaryFiles(const std::string& directory) {
  DIR* d = ::opendir(directory.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (std::strstr(e->d_name, kTempMarker)) ::unlink(join(directory, e->d_name).c_str());
  }
  ::closedir(d);
}

}  // namespace platform::files
