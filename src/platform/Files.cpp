/*
 * Wraps POSIX file calls for small private files, returning errors as values. Reads accept regular
 * files only and stop at a byte cap. Writes go to a temporary file beside the target, which is
 * synced and then renamed over it, so a reader sees either the old content or the new. A crash
 * midway can leave that temporary file behind, and sweepTemporaryFiles finds it by the same naming
 * pattern.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>

namespace platform::files {
namespace {

constexpr const char* kTempMarker = ".tmp-";

Error errnoError(int code, const std::string& what, const std::string& path) {
  return Error::posix(code, what + " " + path + ": " + std::strerror(code));
}
Error errnoError(const std::string& what, const std::string& path) { return errnoError(errno, what, path); }

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a folder.
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool allDigits(const std::string& s) {
  // Without this, a name with an empty pid or number, such as "x.tmp--5", would pass as a
  // temporary file.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "<name>.tmp-<pid>-<number>", exactly as writeAtomically names it.
bool isTemporaryNameOf(const std::string& candidate, const std::string& name) {
  // For the name "a.plist", "a.plist.tmp-12-345" matches, while "a.plist.tmp-12" and
  // "a.plist.tmp-12-3x" do not.
  const std::string prefix = name + kTempMarker;
  if (candidate.size() <= prefix.size() || candidate.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = candidate.substr(prefix.size());
  const auto dash = rest.find('-');
  return dash != std::string::npos && allDigits(rest.substr(0, dash)) && allDigits(rest.substr(dash + 1));
}

}  // namespace

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::optional<Stamp> stamp(const std::string& path) {
  struct stat st {};
  // Follows symbolic links, so the stamp describes the target. Device and inode reveal a replaced
  // file, size and modification time one rewritten in place.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
               static_cast<unsigned long long>(st.st_size),
               static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool exists(const std::string& path) {
  struct stat st{};
  // Looks at the link itself, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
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
    // An existing part is accepted whatever it is; if it is a file, the next mkdir or the folder
    // check after the loop fails.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errnoError("cannot create", partial);
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return errnoError("cannot open", path);
  if (!S_ISDIR(st.st_mode)) return Error::posix(ENOTDIR, "not a folder: " + path);
  // A folder made by an older version or by hand may be open to others.
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
    return errnoError("cannot make private", path);
  // Creating and renaming files inside needs both write and search permission on the folder.
  if (::access(path.c_str(), W_OK | X_OK) != 0) return errnoError("cannot write to", path);
  return {};
}

bool isTooLarge(const Error& error) { return error.is(ErrorDomain::Posix, EFBIG); }

Result<std::optional<std::string>> readRegular(const std::string& path, std::size_t maxBytes) {
  // Look before opening: opening a device or a FIFO can itself have effects.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file is a success without content, which lets callers tell it from an unreadable
    // one.
    if (errno == ENOENT) return std::optional<std::string>();
    return errnoError("cannot look at", path);
  }
  if (!S_ISREG(st.st_mode))
    return Error::posix(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "cannot read " + path + ": it is " + kindOf(st.st_mode));
  // Non-blocking, so that a FIFO swapped in after the look cannot hang the open; a terminal cannot
  // become the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return errnoError("cannot open", path);
  }
  // It may have been swapped between the look and the open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The error is fixed here and not taken from errno, because fstat may have succeeded on
    // something that is not a regular file.
    Error e = Error::posix(EINVAL, "cannot read " + path + ": not a regular file");
    ::close(fd);
    return e;
  }
  auto tooLarge = [&] {
    return Error::posix(EFBIG, "cannot read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return tooLarge();
  }
  std::string out;
  // The spare byte lets an unchanged file finish without growing the buffer: 10 bytes fill 10 of
  // 11, and the next read returns 0. If the spare byte fills up, the file has grown.
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // Grown since the fstat: read on, up to one byte past the cap.
      if (out.size() > maxBytes) {
        ::close(fd);
        return tooLarge();
      }
      // An empty file that grows goes from 1 byte to 4098, or to one past the cap if that is less.
      // That extra byte is what reveals a file over the cap.
      out.resize(std::min(maxBytes + 1, out.size() * 2 + 4096));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = errnoError("cannot read", path);
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > maxBytes) return tooLarge();
  out.resize(got);
  return std::optional<std::string>(std::move(out));
}

// Missing, unreadable and too large all come back as nullopt; use readRegular where the difference
// matters.
std::optional<std::string> read(const std::string& path) {
  auto r = readRegular(path, kSmallFileCap);
  if (!r) return std::nullopt;
  return std::move(r.value());
}

Status writeAtomically(const std::string& path, const std::string& bytes) {
  const std::string dir = parentOf(path);
  std::random_device rd;
  // The temporary file sits in the target's folder because rename works only within one file
  // system.
  const std::string tmp = path + kTempMarker + std::to_string(::getpid()) + "-" + std::to_string(rd());
  // O_EXCL refuses a name already in use, links included, and the mode keeps the content to its
  // owner.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError("cannot create", tmp);
  size_t written = 0;
  // write may take only part of the bytes, so the loop continues from where it stopped.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Built before close and unlink, which may overwrite errno.
      Error e = errnoError("cannot write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return e;
    }
    written += static_cast<size_t>(n);
  }
  // The content must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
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
  // By now the new content is in place, so failing to open or sync the folder is not reported.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// Any process id matches, so call this only while nothing is writing the file. An unreadable
// folder is passed over silently.
void sweepTemporaryFiles(const std::string& file) {
  const std::string dir = parentOf(file), name = nameOf(file);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (!isTemporaryNameOf(e->d_name, name)) continue;
    const std::string stray = join(dir, e->d_name);
    struct stat st{};
    // lstat does not follow links, so a link or folder that happens to bear such a name stays.
    if (::lstat(stray.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(stray.c_str());
  }
  ::closedir(d);
}

Status moveAside(const std::string& path) {
  const std::string aside = path + ".corrupt";
  // Replaces an earlier ".corrupt" file, so only the latest one is kept.
  if (::rename(path.c_str(), aside.c_str()) != 0) return errnoError("cannot move aside", path);
  int dfd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace platform::files
