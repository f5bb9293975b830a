/*
 * Sets up and runs a mosquitto process for the store's push messages. startBroker ties the steps
 * together: it settles on a port, has writeBrokerConfig write the files for it, then constructs a
 * Broker, which spawns the process and polls listensOn until that very process holds the port. The
 * configuration names the port, so it is written anew for each attempt. The Broker owns the
 * process and ends it in its destructor.
 */
#include "Broker.h"

#include "BrokerAccounts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace merova::store {

namespace {

// Written whole with mode 0600 before any content lands, so a secret is never readable by others.
void writePrivate(const std::string& path, const std::string& text) {
  // Writing beside the target and renaming means a reader of the path finds the old text or the
  // new, never a part. O_NOFOLLOW makes the open fail if the temporary name is a symbolic link.
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + temp + ": " + std::strerror(errno));
  // A short write counts as a failure. fsync comes before the rename so that the new name does not
  // reach the disk ahead of its content.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("no random bytes for the broker's password");
  return out;
}

// True once `pid` itself holds the socket listening on 127.0.0.1:port. A connection alone could
// reach some other program that took the port first, while our broker failed to bind it.
bool listensOn(pid_t pid, std::uint16_t port) {
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line, inode;
  std::getline(table, line);  // the header
  while (inode.empty() && std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
    if (local == wanted && state == "0A") inode = node;  // 0A: LISTEN
  }
  if (inode.empty()) return false;
  // The table names a socket by inode but not its process. A process that holds it has a
  // descriptor linking to "socket:[inode]". A descriptor that closes during the scan yields an
  // empty path and simply does not match.
  const std::string socket = "socket:[" + inode + "]";
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(fd.path(), unreadable).string() == socket) return true;
  }
  return false;
}

}  // namespace

std::string ensureServicePassword(const std::string& dir) {
  const std::string path = dir + "/broker-service-password";
  std::ifstream in(path);
  std::string kept;
  // A missing file, or a first line under 16 characters, leads to a new password that replaces it.
  if (in && std::getline(in, kept) && kept.size() >= 16) return kept;
  const std::string bytes = randomBytes(24);
  std::string password;
  // Each byte picks one character: 100 % 62 is 38, which is "C". The loop variable is unsigned
  // because a negative char would give a negative index.
  for (unsigned char c : bytes) password += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[c % 62];
  writePrivate(path, password + "\n");
  return password;
}

BrokerFiles writeBrokerConfig(const std::string& dir, std::uint16_t port, const std::string& certPath,
                              const std::string& keyPath, const std::string& servicePassword) {
  // An existing directory is fine, but mkdir leaves its mode alone, so the chmod below tightens
  // it.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create " + dir + ": " + std::strerror(errno));
  ::chmod(dir.c_str(), 0700);
  BrokerFiles files{dir, dir + "/mosquitto.conf", dir + "/dynamic-security.json"};
  // The broker saves the devices' accounts in this file as the service makes them; they stay.
  std::string kept;
  // Read before the file is replaced below, or the saved accounts would be lost. On a first run
  // there is no file and kept stays empty.
  if (std::ifstream in(files.dynamicSecurity); in) kept.assign(std::istreambuf_iterator<char>(in), {});
  writePrivate(files.dynamicSecurity, dynamicSecurityConfig(kept, servicePassword, randomBytes(12)));
  // Started by root (a container), mosquitto would switch to its own user, who cannot read these files.
  const passwd* self = ::getpwuid(::geteuid());
  // getpwuid returns null when the user id has no account entry.
  const std::string user = self != nullptr ? self->pw_name : "mosquitto";
  writePrivate(files.config, "per_listener_settings false\n"
                             "user " + user + "\n"
                             "allow_anonymous false\n"
                             "plugin " + std::string(kDynamicSecurityPlugin) + "\n"
                             "plugin_opt_config_file " + files.dynamicSecurity + "\n"
                             "message_size_limit " + std::to_string(kBrokerMessageSizeLimit) + "\n"
                             "persistence true\n"
                             "persistence_location " + dir + "/\n"
                             "log_dest stderr\n"
                             "log_type error\nlog_type warning\n"
                             "listener " + std::to_string(port) + " 127.0.0.1\n"
                             "certfile " + certPath + "\n"
                             "keyfile " + keyPath + "\n");
  return files;
}

std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, which asks the kernel to choose one; getsockname then
  // tells which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port for the broker");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

Broker::Broker(const BrokerFiles& files, std::uint16_t port) : port_(port) {
  // argv holds pointers into these strings, so args must stay unchanged until the spawn call has
  // returned.
  std::vector<std::string> args{"mosquitto", "-c", files.config};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* program = ::access("/usr/sbin/mosquitto", X_OK) == 0 ? "/usr/sbin/mosquitto" : "mosquitto";
  if (posix_spawnp(&pid_, program, nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start mosquitto (is the mosquitto package installed?)");
  // Start-up of the broker, not a test: it is ready once it listens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!listensOn(pid_, port_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The process has been reaped, so its id may be given to another one and must not be
      // signalled.
      pid_ = -1;
      throw std::runtime_error("mosquitto stopped at start (is port " + std::to_string(port_) +
                               " taken?); see its messages above");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      this->~Broker();
      throw std::runtime_error("mosquitto did not listen on port " + std::to_string(port_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Broker::~Broker() {
  // A pid of -1 must not reach kill, where it means every process we may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Waits for the exit without a time limit, which also keeps the child from staying behind as a
  // zombie.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::unique_ptr<Broker> startBroker(const std::string& dir, std::uint16_t port, const std::string& certPath,
                                    const std::string& keyPath, const std::string& servicePassword) {
  const bool picked = port == 0;
  for (int attempt = 1;; ++attempt) {
    const std::uint16_t tried = picked ? freeLoopbackPort() : port;
    try {
      return std::make_unique<Broker>(writeBrokerConfig(dir, tried, certPath, keyPath, servicePassword), tried);
    } catch (const std::exception& error) {
      // A port the caller asked for gets one try. A picked one gets five, and the fifth error goes
      // to the caller.
      if (!picked || attempt == 5) throw;
      std::cerr << "merova-store: " << error.what() << "; trying another port" << std::endl;
    }
  }
}

}  // namespace merova::store
