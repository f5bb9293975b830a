/*
 * Starts the merova-store binary as a child process and talks to it over TLS on loopback, so that
 * tests can drive a real store. Both ways of starting it go through spawn(): runStore() collects
 * output until the child exits, while StoreProcess reads the startup lines and leaves the child
 * serving. Those lines give the port and the certificate path, from which certificateFromFile()
 * loads the certificate that StoreClient and RawConnection are pinned to. Both borrow that
 * pointer, so the certificate has to outlive them.
 */
#include "StoreProcess.h"

#include <glib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace merova::store::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kListeningPrefix = "merova-store: listening on https://127.0.0.1:";
constexpr std::string_view kCertificatePrefix = "merova-store: certificate ";
constexpr std::string_view kBrokerPrefix = "merova-store: broker on mqtts://127.0.0.1:";

// Stops at 0 because poll() takes a negative timeout as "wait forever". A deadline 1.7 ms away
// gives 1; one that has passed gives 0, a check without waiting.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Starts the binary; fills the fds it was asked for. Returns -1 on failure.
void lowerOpenFileLimit(gpointer limit) {
  // Runs in the child before exec: only async-signal-safe calls.
  const auto max = static_cast<rlim_t>(GPOINTER_TO_INT(limit));
  // The hard limit goes down with the soft one, so a store without privileges cannot raise it
  // back.
  const rlimit lowered{max, max};
  setrlimit(RLIMIT_NOFILE, &lowered);
}

// Returns the child's pid, or -1 with GLib's message in error. Where outFd or errFd is not null it
// receives the read end of a pipe that the caller must close; a null one leaves the child on the
// test's own stream.
pid_t spawn(const std::vector<std::string>& args, int* outFd, int* errFd, std::string& error,
            const Environment& env = {}, int maxOpenFiles = 0) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(MEROVA_STORE_BINARY));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  gchar** envp = g_get_environ();
  // g_environ_setenv() may reallocate the array, so its result replaces envp. TRUE lets an entry
  // of env win over an inherited variable of the same name.
  for (const auto& [name, value] : env) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);

  GPid pid = -1;
  GError* raw = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the exit status for waitUntil() and killAndReap(); without it
  // their waitpid() would find no child.
  const bool spawned = g_spawn_async_with_pipes(
      nullptr, argv.data(), envp, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL),
      maxOpenFiles > 0 ? lowerOpenFileLimit : nullptr, GINT_TO_POINTER(maxOpenFiles), &pid, nullptr, outFd, errFd,
      &raw);
  g_strfreev(envp);
  if (!spawned) {
    error = raw->message;
    g_error_free(raw);
    return -1;
  }
  return pid;
}

// The exit status once the process has exited, or nullopt at the deadline.
std::optional<int> waitUntil(pid_t pid, Clock::time_point deadline) {
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A death by signal is reported as 128 plus the signal number: SIGTERM is 15, so 143.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The clock is read after waitpid(), so a child that has already exited is still reported when
    // the deadline is past.
    if (done < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Reads one line (without '\n') from fd; false on EOF or at the deadline.
bool readLine(int fd, std::string& buffer, std::string& line, Clock::time_point deadline) {
  while (true) {
    // The buffer is searched before the descriptor because one read() may bring several lines. If
    // it holds "a\nb\n", this call returns "a" and the next one returns "b" without reading,
    // provided the caller passes the same buffer.
    if (const std::size_t newline = buffer.find('\n'); newline != std::string::npos) {
      line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return true;
    }
    pollfd descriptor{fd, POLLIN, 0};
    if (poll(&descriptor, 1, millisecondsUntil(deadline)) <= 0) return false;
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

// The port at the end of a line that starts with prefix; 0 when it is not one.
std::uint16_t portAfter(const std::string& line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return 0;
  const std::string text = line.substr(prefix.size());
  // Five digits at most keep std::stoul() from overflowing. 70000 passes here and becomes 0 in the
  // range check below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long port = std::stoul(text);
  return port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

// libsoup asks this handler when its normal verification has failed. The reasons are ignored; the
// answer rests on whether the peer shows the pinned certificate.
gboolean acceptOnlyTrusted(SoupMessage*, GTlsCertificate* peer, GTlsCertificateFlags, gpointer trusted) {
  return g_tls_certificate_is_same(peer, static_cast<GTlsCertificate*>(trusted));
}

}  // namespace

Exit runStore(const std::vector<std::string>& args, const Environment& env) {
  Exit result;
  int fds[2] = {-1, -1};
  const pid_t pid = spawn(args, &fds[0], &fds[1], result.err, env);
  // Without a child, finished stays false, status stays -1 and err holds the spawn error instead
  // of output.
  if (pid < 0) return result;

  const Clock::time_point deadline = Clock::now() + kDeadline;
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  // Both pipes are drained in one loop: a child that fills one pipe while the test waits on the
  // other would block.
  while (open > 0) {
    // poll() skips negative descriptors and reports revents 0 for them, so a pipe closed below
    // needs no special case.
    pollfd descriptors[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (poll(descriptors, 2, millisecondsUntil(deadline)) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || descriptors[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(fds[i], chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else {
        close(fds[i]);
        fds[i] = -1;
        --open;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  // The end of the output is not yet the end of the process, so the exit is awaited separately,
  // under the same deadline.
  if (const auto status = waitUntil(pid, deadline)) {
    result.finished = true;
    result.status = *status;
  } else {
    killAndReap(pid);
  }
  return result;
}

// A failed start does not throw: port_ stays 0 and startupError_ says why. The child may still be
// running then, and the destructor ends it through stop().
StoreProcess::StoreProcess(const std::string& dataDir, const StartOptions& options) {
  std::vector<std::string> args = {"--port", options.port ? std::to_string(options.port) : "0", "--data-dir", dataDir};
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  pid_ = spawn(args, &stdoutFd_, nullptr, startupError_, {}, options.maxOpenFiles);
  if (pid_ < 0) return;

  const Clock::time_point deadline = Clock::now() + kDeadline;
  std::string buffer;
  std::string listening;
  std::string certificate;
  if (!readLine(stdoutFd_, buffer, listening, deadline) || !readLine(stdoutFd_, buffer, certificate, deadline)) {
    startupError_ = "the store did not print its two startup lines; got: '" + listening + "'";
    return;
  }
  if (!listening.starts_with(kListeningPrefix) || !certificate.starts_with(kCertificatePrefix)) {
    startupError_ = "unexpected startup lines: '" + listening + "' / '" + certificate + "'";
    return;
  }
  const std::uint16_t port = portAfter(listening, kListeningPrefix);
  if (port == 0) {
    startupError_ = "bad port in '" + listening + "'";
    return;
  }
  // The flag has to stand as its own argument to be found here. Waiting for a broker line that was
  // not asked for would use up the deadline.
  const bool withBroker =
      std::find(options.extraArgs.begin(), options.extraArgs.end(), "--broker-port") != options.extraArgs.end();
  if (withBroker) {
    std::string broker;
    if (!readLine(stdoutFd_, buffer, broker, deadline) || (brokerPort_ = portAfter(broker, kBrokerPrefix)) == 0) {
      startupError_ = "no broker line; got: '" + broker + "'";
      return;
    }
  }
  certificatePath_ = certificate.substr(kCertificatePrefix.size());
  // Set last because running() looks at port_ alone; a missing broker line must leave it at 0.
  port_ = port;
}

StoreProcess::~StoreProcess() { stop(); }

std::optional<int> StoreProcess::stop() {
  if (pid_ < 0) return std::nullopt;
  const pid_t pid = pid_;
  // Cleared before the signal, so that a second call, such as the destructor's after an explicit
  // stop(), returns nullopt and cannot hit another process that was given the same pid.
  pid_ = -1;
  kill(pid, SIGTERM);
  std::optional<int> status = waitUntil(pid, Clock::now() + kDeadline);
  if (!status) killAndReap(pid);
  if (stdoutFd_ >= 0) {
    close(stdoutFd_);
    stdoutFd_ = -1;
  }
  return status;
}

std::string StoreProcess::url(const std::string& pathAndQuery) const {
  return "https://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

StoreClient::StoreClient(const StoreProcess& store, GTlsCertificate* trusted) : store_(store), trusted_(trusted) {
  // A resolver without proxies: requests must go straight to the loopback store.
  auto direct = GObjectPtr<GProxyResolver>::adopt(g_simple_proxy_resolver_new(nullptr, nullptr));
  // The option list is variadic: the timeout has to be passed as exactly a guint, and nullptr ends
  // the list.
  session_ = GObjectPtr<SoupSession>::adopt(
      soup_session_new_with_options("timeout", static_cast<guint>(kDeadline.count()), "proxy-resolver", direct.get(),
                                    "user-agent", kUserAgent, nullptr));
}

// An HTTP error status is still a reply. The error field is set when the request could not be
// built or no complete response arrived.
Reply StoreClient::send(const std::string& method, const std::string& pathAndQuery, const std::string& body,
                        const HeaderList& headers) {
  Reply reply;
  auto msg = GObjectPtr<SoupMessage>::adopt(soup_message_new(method.c_str(), store_.url(pathAndQuery).c_str()));
  if (!msg) {
    reply.error = "cannot build a request for " + pathAndQuery;
    return reply;
  }
  g_signal_connect(msg.get(), "accept-certificate", G_CALLBACK(acceptOnlyTrusted), trusted_);
  SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(msg.get());
  // A Content-Type among the headers replaces this default, and an empty value drops it, which
  // lets a test send a body of no declared type. Without a body it is not used.
  std::optional<std::string> contentType = "application/json";
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) contentType = value;
    else soup_message_headers_append(requestHeaders, name.c_str(), value.c_str());
  }
  if (!body.empty()) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(msg.get(), contentType->empty() ? nullptr : contentType->c_str(), bytes);
    g_bytes_unref(bytes);
  }

  GError* raw = nullptr;
  GBytes* received = soup_session_send_and_read(session_.get(), msg.get(), nullptr, &raw);
  if (received == nullptr) {
    reply.error = raw->message;
    g_error_free(raw);
    return reply;
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(received, &size));
  // g_bytes_get_data() may return null for an empty body, which assign() must not be given.
  reply.body.assign(data != nullptr ? data : "", size);
  g_bytes_unref(received);

  reply.status = soup_message_get_status(msg.get());
  if (const char* type = soup_message_headers_get_one(soup_message_get_response_headers(msg.get()), "Content-Type"))
    reply.contentType = type;
  if (GTlsCertificate* peer = soup_message_get_tls_peer_certificate(msg.get()))
    reply.peerCertificate = GObjectPtr<GTlsCertificate>::ref(peer);
  return reply;
}

RawConnection::RawConnection(const StoreProcess& store, GTlsCertificate* trusted, std::chrono::seconds timeout) {
  auto client = GObjectPtr<GSocketClient>::adopt(g_socket_client_new());
  g_socket_client_set_timeout(client.get(), static_cast<guint>(timeout.count()));
  GError* raw = nullptr;
  socket_ = GObjectPtr<GSocketConnection>::adopt(
      g_socket_client_connect_to_host(client.get(), "127.0.0.1", store.port(), nullptr, &raw));
  if (!socket_) {
    error_ = std::string("connect: ") + raw->message;
    g_error_free(raw);
    return;
  }
  auto identity = GObjectPtr<GSocketConnectable>::adopt(g_network_address_new("127.0.0.1", store.port()));
  auto tls =
      GObjectPtr<GIOStream>::adopt(g_tls_client_connection_new(G_IO_STREAM(socket_.get()), identity.get(), &raw));
  if (tls) {
    g_signal_connect(tls.get(), "accept-certificate",
                     G_CALLBACK(+[](GTlsConnection*, GTlsCertificate* peer, GTlsCertificateFlags, gpointer pinned) {
                       return g_tls_certificate_is_same(peer, static_cast<GTlsCertificate*>(pinned));
                     }),
                     trusted);
    // tls_ takes the stream only after a completed handshake, so connected() and the guards in
    // write() and readResponse() need no other test.
    if (g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, &raw)) tls_ = std::move(tls);
  }
  if (!tls_) {
    error_ = std::string("TLS: ") + (raw != nullptr ? raw->message : "no connection");
    if (raw != nullptr) g_error_free(raw);
  }
}

RawConnection::~RawConnection() { close(); }

bool RawConnection::write(std::string_view bytes) {
  if (!tls_) return false;
  gsize written = 0;
  return g_output_stream_write_all(g_io_stream_get_output_stream(tls_.get()), bytes.data(), bytes.size(), &written,
                                   nullptr, nullptr);
}

RawConnection::Response RawConnection::readResponse() {
  Response response;
  if (!tls_) return response;
  GInputStream* in = g_io_stream_get_input_stream(tls_.get());
  std::size_t headEnd = std::string::npos;
  std::size_t wanted = std::string::npos;  // the whole response's size, once known
  while (response.text.size() < wanted) {
    char chunk[4096];
    const gssize got = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
    if (got <= 0) break;
    response.text.append(chunk, static_cast<std::size_t>(got));
    // The size is known once the blank line has arrived. For "HTTP/1.1 200 OK\r\nContent-Length:
    // 2" headEnd is 34, so wanted is 34 + 4 + 2 = 40. The 17 below is the length of the searched
    // text, line break included. Without a length, reading ends with the head.
    if (headEnd == std::string::npos && (headEnd = response.text.find("\r\n\r\n")) != std::string::npos) {
      std::string head = response.text.substr(0, headEnd);
      for (char& c : head) c = g_ascii_tolower(c);
      const std::size_t length = head.find("\r\ncontent-length:");
      wanted = length == std::string::npos ? headEnd + 4
                                           : headEnd + 4 + std::strtoul(head.c_str() + length + 17, nullptr, 10);
    }
  }
  unsigned status = 0;
  // The minor version is matched but not counted, so a result of 1 means that the status was read.
  if (std::sscanf(response.text.c_str(), "HTTP/1.%*1[01] %3u", &status) == 1) response.status = status;
  return response;
}

// TLS closes first, while the socket below it can still carry its closing message. The resets make
// a second call harmless, but nothing here locks: threads that use the connection must have
// finished.
void RawConnection::close() {
  if (tls_) g_io_stream_close(tls_.get(), nullptr, nullptr);
  if (socket_) g_io_stream_close(G_IO_STREAM(socket_.get()), nullptr, nullptr);
  tls_.reset();
  socket_.reset();
}

std::size_t peakResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives this value in kB: "VmHWM: 5120 kB" becomes 5120 * 1024 = 5242880.
    if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

// Gives a null pointer when the file cannot be loaded and drops the reason, so callers have to
// check.
GObjectPtr<GTlsCertificate> certificateFromFile(const std::string& path) {
  GError* raw = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(path.c_str(), &raw);
  if (raw != nullptr) g_error_free(raw);
  return GObjectPtr<GTlsCertificate>::adopt(cert);
}

// A missing file and an empty one both give an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// On failure path_ stays empty, which the tests assert against before they use the directory.
TempDir::TempDir() {
  GError* raw = nullptr;
  gchar* made = g_dir_make_tmp("merova-store-test-XXXXXX", &raw);
  if (made == nullptr) {
    g_error_free(raw);
    return;
  }
  path_ = made;
  g_free(made);
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

}  // namespace merova::store::test
