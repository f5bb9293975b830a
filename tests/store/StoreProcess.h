#pragma once

#include <libsoup/soup.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Http.h"
#include "platform/gtk/GObjectPtr.h"

namespace merova::store {
// The store's tests and the end-to-end tests hold GLib objects with the app's owner.
using platform::gtk::GObjectPtr;
}  // namespace merova::store

namespace merova::store::test {

// Upper bound for anything the store should do at once; only guards against hangs.
inline constexpr std::chrono::seconds kDeadline{20};

struct Exit {
  bool finished = false;  // false: killed after the deadline
  int status = -1;        // exit code when it exited normally
  std::string out;
  std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs merova-store with args until it exits (or the deadline passes), capturing output.
// `env` is added to the inherited environment.
Exit runStore(const std::vector<std::string>& args, const Environment& env = {});

struct StartOptions {
  std::vector<std::string> extraArgs;  // after --port PORT --data-dir DIR
  std::uint16_t port = 0;              // the port to serve on; 0: a free one
  int maxOpenFiles = 0;                // RLIMIT_NOFILE of the store; 0 keeps ours
};

// A merova-store process serving on a loopback port, a free one unless the options name it.
class StoreProcess {
 public:
  explicit StoreProcess(const std::string& dataDir, const StartOptions& options = {});
  ~StoreProcess();
  StoreProcess(const StoreProcess&) = delete;
  StoreProcess& operator=(const StoreProcess&) = delete;

  // Both lines arrived in the expected form; the details are in startupError().
  bool running() const { return port_ != 0; }
  const std::string& startupError() const { return startupError_; }
  std::uint16_t port() const { return port_; }
  // The broker's port, printed when the store was started with --broker-port; 0 otherwise.
  std::uint16_t brokerPort() const { return brokerPort_; }
  pid_t pid() const { return pid_; }
  const std::string& certificatePath() const { return certificatePath_; }
  std::string url(const std::string& pathAndQuery) const;

  // SIGTERM, then wait; the exit code, or nullopt if it had to be killed.
  std::optional<int> stop();

 private:
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t brokerPort_ = 0;
  std::string certificatePath_;
  std::string startupError_;
};

struct Reply {
  unsigned status = 0;
  std::string contentType;  // the full header value
  std::string body;
  std::string error;  // transport failure, empty on success
  GObjectPtr<GTlsCertificate> peerCertificate;
};

// HTTPS client that trusts exactly one certificate: the one the store printed.
class StoreClient {
 public:
  static constexpr const char* kUserAgent = "merova-store-tests";

  StoreClient(const StoreProcess& store, GTlsCertificate* trusted);

  // A body goes as application/json unless `headers` name a Content-Type; an empty one sends none.
  Reply send(const std::string& method, const std::string& pathAndQuery, const std::string& body = {},
             const HeaderList& headers = {});

 private:
  const StoreProcess& store_;
  GTlsCertificate* trusted_;
  GObjectPtr<SoupSession> session_;
};

// One HTTPS connection spoken to byte by byte, for requests a session would not send as they
// are: kept alive and then dropped, or with a body that never ends. Reading and writing may
// happen on two threads at once.
class RawConnection {
 public:
  RawConnection(const StoreProcess& store, GTlsCertificate* trusted, std::chrono::seconds timeout = kDeadline);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return static_cast<bool>(tls_); }
  const std::string& error() const { return error_; }
  // False once the store stopped taking bytes.
  bool write(std::string_view bytes);
  // One response: its status (0 when none came) and everything read for it.
  struct Response {
    unsigned status = 0;
    std::string text;
  };
  Response readResponse();
  void close();

 private:
  GObjectPtr<GSocketConnection> socket_;
  GObjectPtr<GIOStream> tls_;
  std::string error_;
};

// VmHWM of a process: the most memory it has held at once, in bytes; 0 when unknown.
std::size_t peakResidentBytes(pid_t pid);

GObjectPtr<GTlsCertificate> certificateFromFile(const std::string& path);
std::string readFile(const std::string& path);

// A fresh private directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace merova::store::test
