/*
 * Reads a config file whole into memory, or explains in one line why it cannot. After the open,
 * each failure sets the error and falls through to the one close, so the descriptor is released on
 * every path.
 */
#include "platform/settings/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::settings {

std::optional<std::string> readConfigFile(const std::string& path, bool named, std::string& error) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A missing file is excused only when nobody named it; a permission error is reported either
    // way.
    if (errno == ENOENT && !named) return std::nullopt;
    error = "cannot read the config file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const std::string tooLarge =
      "the config file " + path + " is larger than " + std::to_string(kMaxConfigFileBytes) + " bytes";
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "cannot read the config file " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "the config file " + path + " is not a regular file";
  } else if (static_cast<std::size_t>(st.st_size) > kMaxConfigFileBytes) {
    error = tooLarge;
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "cannot read the config file " + path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > kMaxConfigFileBytes) {  // it grew while we read
        error = tooLarge;
        break;
      }
    }
  }
  ::close(fd);
  // Text read before a failure is dropped, so a caller never gets part of a file.
  if (!error.empty()) return std::nullopt;
  return text;
}

}  // namespace platform::settings
