#pragma once
// The test site on 127.0.0.1: a libsoup server on a thread of its own that
// serves the contract pages and records every request it receives. The server itself is the
// one the demo store runs on.
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ContractBackend.h"

namespace contract {

class LoopbackServer {
 public:
  // With a certificate (PEM with its key) the server speaks HTTPS.
  explicit LoopbackServer(std::optional<std::string> certificateAndKeyPem = std::nullopt);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // scheme://host:port, for the host given.
  std::string origin(const std::string& host = "127.0.0.1") const;
  std::vector<SeenRequest> seen() const;
  // Serves `html` at `path`, besides the contract pages.
  void setPage(const std::string& path, const std::string& html);
  // Answers `path` with `handler`, on the server's thread, before any page.
  using Handler = std::function<void(SoupServerMessage*)>;
  void setHandler(const std::string& path, Handler handler);
  // Answers `path` with a 302 to `location`.
  void setRedirect(const std::string& path, const std::string& location);

 private:
  void handle(SoupServerMessage* message);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  int port_ = 0;
  bool https_ = false;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::map<std::string, std::string> extraPages_, redirects_;
  std::map<std::string, Handler> handlers_;
};

// A port on 127.0.0.1 where nothing listens (taken, then let go).
int unusedLoopbackPort();

}  // namespace contract
