#pragma once
// A TLS client connection over a non-blocking TCP socket, for a thread that
// runs its own poll loop: GnuTLS, which glib-networking has already loaded
// into the process. The peer's certificate must chain to the given
// authorities (or the system's) and name the host. Every wait ends at a
// deadline or when the wake descriptor becomes readable.
#include <gnutls/gnutls.h>

#include <chrono>
#include <string>

namespace platform::gtk {

// The authorities a TlsSocket verifies with; read once, shared by attempts.
class TlsTrust {
 public:
  TlsTrust() = default;
  ~TlsTrust();
  TlsTrust(const TlsTrust&) = delete;
  TlsTrust& operator=(const TlsTrust&) = delete;
  // A PEM file of authorities; empty: the system's. "" when read, else why not.
  std::string load(const std::string& caFile);
  gnutls_certificate_credentials_t credentials() const { return credentials_; }

 private:
  gnutls_certificate_credentials_t credentials_ = nullptr;
};

class TlsSocket {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Wait { Ready, TimedOut, Woken, Failed };

  explicit TlsSocket(int wakeFd) : wake_(wakeFd) {}
  ~TlsSocket() { close(); }
  TlsSocket(const TlsSocket&) = delete;
  TlsSocket& operator=(const TlsSocket&) = delete;

  // TCP, then the handshake and the certificate check, before `deadline`.
  // "" once open; else why not. `timedOut` says the deadline ended it, which
  // the caller words itself.
  std::string open(const std::string& host, int port, const TlsTrust& trust, Clock::time_point deadline,
                   bool& timedOut);
  // All of `bytes`, waiting for room at most until `deadline`. "" or why not.
  std::string send(const std::string& bytes, Clock::time_point deadline);
  // What has arrived, without waiting, appended to `out`. False when the
  // connection ended or broke (`why` says which); true otherwise.
  bool receive(std::string& out, std::string& why);
  // Waits until something can be read (or the deadline, or the wake).
  Wait waitReadable(Clock::time_point deadline);
  void close();

 private:
  Wait waitFor(short events, Clock::time_point deadline);

  int wake_;
  int fd_ = -1;
  gnutls_session_t session_ = nullptr;
};

}  // namespace platform::gtk
