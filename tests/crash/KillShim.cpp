// Preloaded into the app by the crash trials: counts the calls that write one
// file (opening it or its temporary file, each write, fsync, close, rename,
// unlink, and the moment after a rename) and kills the process with SIGKILL
// just before the Nth. Before each rename it keeps a copy of the bytes about
// to replace the file, so the trial knows every content the file may hold.
//
//   MEROVA_KILL_NAME  the file's name (no folder): it and "<name>.tmp-*" count
//   MEROVA_KILL_AT    N; 0 only counts
//   MEROVA_KILL_LOG   a folder: "count" holds the calls so far, "new-<k>" the
//                     kth content renamed into place, "removed" is there once
//                     the file itself was unlinked
//
// Only the app's own process is counted: the variable that preloads this is
// taken out of the environment its helpers inherit.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFds = 1 << 16;
std::atomic<bool> tracked[kMaxFds];
std::atomic<long> calls{0};
std::atomic<int> renamed{0};
char targetName[256];
char logDir[3072];
long killAt = 0;
bool active = false;

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Raw system calls: this file's own writes must not count, nor go through itself.
int rawOpen(const char* path, int flags, mode_t mode = 0) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, mode));
}
void rawWriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const long n = syscall(SYS_write, fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}
void rawClose(int fd) { syscall(SYS_close, fd); }

void logPath(char* out, size_t size, const char* name) { std::snprintf(out, size, "%s/%s", logDir, name); }

void recordCount(long n) {
  char path[3200], text[32];
  logPath(path, sizeof path, "count");
  const int fd = rawOpen(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  const int len = std::snprintf(text, sizeof text, "%ld\n", n);
  rawWriteAll(fd, text, static_cast<size_t>(len));
  rawClose(fd);
}

// A call on the file: the process ends here when it is the chosen one.
void step() {
  if (!active) return;
  const long n = ++calls;
  recordCount(n);
  if (n == killAt) syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool isTarget(const char* path) {
  if (!active || !path) return false;
  const char* base = baseName(path);
  const size_t len = std::strlen(targetName);
  if (std::strncmp(base, targetName, len) != 0) return false;
  return base[len] == '\0' || std::strncmp(base + len, ".tmp-", 5) == 0;
}

bool isTracked(int fd) { return active && fd >= 0 && fd < kMaxFds && tracked[fd].load(); }

void track(int fd, bool on) {
  if (fd >= 0 && fd < kMaxFds) tracked[fd].store(on);
}

// The bytes about to be renamed into place.
void keepNewContent(const char* from) {
  const int in = rawOpen(from, O_RDONLY);
  if (in < 0) return;
  char name[32], path[3200];
  std::snprintf(name, sizeof name, "new-%d", ++renamed);
  logPath(path, sizeof path, name);
  const int out = rawOpen(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char buffer[65536];
  for (;;) {
    const long n = syscall(SYS_read, in, buffer, sizeof buffer);
    if (n <= 0) break;
    if (out >= 0) rawWriteAll(out, buffer, static_cast<size_t>(n));
  }
  if (out >= 0) rawClose(out);
  rawClose(in);
}

__attribute__((constructor)) void start() {
  const char* name = std::getenv("MEROVA_KILL_NAME");
  const char* at = std::getenv("MEROVA_KILL_AT");
  const char* log = std::getenv("MEROVA_KILL_LOG");
  unsetenv("LD_PRELOAD");
  if (!name || !*name || !log || std::strlen(name) >= sizeof targetName || std::strlen(log) >= sizeof logDir) return;
  std::strcpy(targetName, name);
  std::strcpy(logDir, log);
  killAt = at ? std::atol(at) : 0;
  active = true;
}

int openWith(int (*next)(const char*, int, ...), const char* path, int flags, mode_t mode) {
  const bool target = isTarget(path);
  if (target) step();
  const int fd = next(path, flags, mode);
  if (target) track(fd, true);
  return fd;
}

int openatWith(int (*next)(int, const char*, int, ...), int dir, const char* path, int flags, mode_t mode) {
  const bool target = isTarget(path);
  if (target) step();
  const int fd = next(dir, path, flags, mode);
  if (target) track(fd, true);
  return fd;
}

mode_t modeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

int renameWith(const char* from, const char* to, int (*call)(const char*, const char*, void*), void* context) {
  const bool target = isTarget(from) || isTarget(to);
  if (target) {
    keepNewContent(from);
    step();
  }
  const int result = call(from, to, context);
  if (target) step();
  return result;
}

}  // namespace

extern "C" {

// The mode that open and openat read only with O_CREAT or O_TMPFILE.
#define MODE_AFTER(flags)               \
  va_list args;                         \
  va_start(args, flags);                \
  const mode_t mode = modeOf(flags, args); \
  va_end(args)

int open(const char* path, int flags, ...) {
  MODE_AFTER(flags);
  static auto next = real<OpenFn>("open");
  return openWith(next, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_AFTER(flags);
  static auto next = real<OpenFn>("open64");
  return openWith(next, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  MODE_AFTER(flags);
  static auto next = real<OpenatFn>("openat");
  return openatWith(next, dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  MODE_AFTER(flags);
  static auto next = real<OpenatFn>("openat64");
  return openatWith(next, dir, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (isTracked(fd)) step();
  return next(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (isTracked(fd)) step();
  return next(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (isTracked(fd)) step();
  return next(fd, parts, count);
}

int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  if (isTracked(fd)) step();
  return next(fd);
}

int fdatasync(int fd) {
  static auto next = real<int (*)(int)>("fdatasync");
  if (isTracked(fd)) step();
  return next(fd);
}

int close(int fd) {
  static auto next = real<int (*)(int)>("close");
  const bool target = isTracked(fd);
  if (target) {
    step();
    track(fd, false);
  }
  return next(fd);
}

int rename(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("rename");
  return renameWith(from, to, [](const char* a, const char* b, void* n) {
    return reinterpret_cast<int (*)(const char*, const char*)>(n)(a, b);
  }, reinterpret_cast<void*>(next));
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  if (!isTarget(from) && !isTarget(to)) return next(fromDir, from, toDir, to);
  step();
  const int result = next(fromDir, from, toDir, to);
  step();
  return result;
}

int unlink(const char* path) {
  static auto next = real<int (*)(const char*)>("unlink");
  const bool target = isTarget(path);
  if (target) step();
  const int result = next(path);
  if (target && result == 0 && std::strcmp(baseName(path), targetName) == 0) {
    char marker[3200];
    logPath(marker, sizeof marker, "removed");
    const int fd = rawOpen(marker, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) rawClose(fd);
  }
  if (target) step();
  return result;
}

}  // extern "C"
