/*
 * Opens a TLS client connection on a non-blocking socket and moves bytes over it, with one
 * descriptor and one GnuTLS session as its state. The trust object must be loaded before a
 * connection is opened with it; sending and receiving need an open that returned an empty string.
 * Connecting, the handshake and sending retry through one poll helper, which ends at the deadline
 * or at the wake descriptor. Receiving does not wait, so a caller alternates it with the wait for
 * readable data.
 */
#include "platform/gtk/push/TlsSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::gtk {
namespace {

// Sixteen bytes hold the larger of the two forms, an IPv6 address.
bool isAddressLiteral(const std::string& host) {
  unsigned char raw[16];
  return inet_pton(AF_INET, host.c_str(), raw) == 1 || inet_pton(AF_INET6, host.c_str(), raw) == 1;
}

// A failed read or write on the socket counts as an ended connection too, not only a stream cut
// short without a TLS closing message.
bool endedByPeer(int rc) {
  return rc == GNUTLS_E_PREMATURE_TERMINATION || rc == GNUTLS_E_PULL_ERROR || rc == GNUTLS_E_PUSH_ERROR;
}

}  // namespace

TlsTrust::~TlsTrust() {
  if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

std::string TlsTrust::load(const std::string& caFile) {
  // Once authorities are loaded, a later call keeps them, even when it names another file.
  if (credentials_) return {};
  gnutls_certificate_credentials_t made = nullptr;
  if (gnutls_certificate_allocate_credentials(&made) != GNUTLS_E_SUCCESS) return "no memory for TLS credentials";
  const int read = caFile.empty() ? gnutls_certificate_set_x509_system_trust(made)
                                  : gnutls_certificate_set_x509_trust_file(made, caFile.c_str(), GNUTLS_X509_FMT_PEM);
  // Both calls return the number of certificates read, or a negative error. Zero is a failure too:
  // with no authorities, no chain could be verified.
  if (read <= 0) {
    gnutls_certificate_free_credentials(made);
    return "no certificate authorities in " + (caFile.empty() ? std::string("the system's store") : caFile);
  }
  // Stored only on success, so a failed load can be tried again.
  credentials_ = made;
  return {};
}

std::string TlsSocket::open(const std::string& host, int port, const TlsTrust& trust, Clock::time_point deadline,
                            bool& timedOut) {
  // Drops any earlier connection, so the same object can connect again.
  close();
  timedOut = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    return std::string("cannot resolve the host: ") + gai_strerror(rc);
  std::string why = "cannot connect: no address";
  // Tries the addresses in the resolver's order until one connects. All share one deadline, and
  // `why` keeps the last failure.
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd_ < 0) {
      why = std::string("cannot connect: ") + std::strerror(errno);
      continue;
    }
    int error = ::connect(fd_, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      const Wait w = waitFor(POLLOUT, deadline);
      if (w != Wait::Ready) {
        // Stays false when the wake descriptor or a poll error ended the wait, so the caller can
        // tell these from the deadline.
        timedOut = w == Wait::TimedOut;
        freeaddrinfo(found);
        close();
        return "cannot connect: interrupted";
      }
      // Writable means only that the attempt has finished; SO_ERROR says how. Zero leaves fd_ set,
      // which ends the loop.
      socklen_t size = sizeof error;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    }
    if (error != 0) {
      why = std::string("cannot connect: ") + std::strerror(error);
      ::close(fd_);
      fd_ = -1;
    }
  }
  freeaddrinfo(found);
  if (fd_ < 0) return why;

  if (gnutls_init(&session_, GNUTLS_CLIENT | GNUTLS_NONBLOCK | GNUTLS_NO_SIGNAL) != GNUTLS_E_SUCCESS) {
    // Keeps close() from freeing a session that was never made.
    session_ = nullptr;
    close();
    return "no memory for a TLS session";
  }
  gnutls_set_default_priority(session_);
  // The session keeps a pointer to the credentials, not a copy, so `trust` must outlive it.
  gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, trust.credentials());
  if (!isAddressLiteral(host)) gnutls_server_name_set(session_, GNUTLS_NAME_DNS, host.data(), host.size());
  // The chain must reach the authorities and the certificate must name the host (or the address).
  gnutls_session_set_verify_cert(session_, host.c_str(), 0);
  gnutls_transport_set_int(session_, fd_);
  for (;;) {
    const int rc = gnutls_handshake(session_);
    if (rc == GNUTLS_E_SUCCESS) return {};
    if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) {
      // The handshake may be blocked on either side: a direction of 1 means GnuTLS was writing, 0
      // reading. Polling for the wrong one could sleep until the deadline.
      const Wait w = waitFor(gnutls_record_get_direction(session_) ? POLLOUT : POLLIN, deadline);
      if (w == Wait::Ready) continue;
      timedOut = w == Wait::TimedOut;
      close();
      return "the TLS handshake did not end";
    }
    // A non-fatal result, such as a warning alert, leaves the session usable and the handshake
    // goes on.
    if (!gnutls_error_is_fatal(rc)) continue;
    std::string text;
    if (rc == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
      gnutls_datum_t printed{};
      if (gnutls_certificate_verification_status_print(gnutls_session_get_verify_cert_status(session_),
                                                       gnutls_certificate_type_get(session_), &printed, 0) == 0) {
        text = "the broker's certificate is not trusted: " + std::string(reinterpret_cast<char*>(printed.data), printed.size);
        gnutls_free(printed.data);
      } else {
        text = "the broker's certificate is not trusted";
      }
    } else if (endedByPeer(rc)) {
      text = "the connection ended before the broker answered";
    } else {
      text = std::string("TLS: ") + gnutls_strerror(rc);
    }
    close();
    return text;
  }
}

std::string TlsSocket::send(const std::string& bytes, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // One call may take only part: with records of 16384 bytes, 40000 bytes go out as 16384, 16384
    // and 7232.
    const ssize_t rc = gnutls_record_send(session_, bytes.data() + sent, bytes.size() - sent);
    if (rc > 0) {
      sent += static_cast<std::size_t>(rc);
      continue;
    }
    if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) {
      // GnuTLS wants the same call again once the socket has room.
      const Wait w = waitFor(gnutls_record_get_direction(session_) ? POLLOUT : POLLIN, deadline);
      if (w == Wait::Ready) continue;
      return w == Wait::TimedOut ? "the broker took no data in time" : "stopped";
    }
    return endedByPeer(static_cast<int>(rc)) ? "the connection ended" : std::string("TLS: ") + gnutls_strerror(static_cast<int>(rc));
  }
  return {};
}

bool TlsSocket::receive(std::string& out, std::string& why) {
  char chunk[16 * 1024];
  // A bounded amount per call: a peer that never pauses still lets the caller's loop go round.
  for (int round = 0; round < 16; ++round) {
    const ssize_t rc = gnutls_record_recv(session_, chunk, sizeof chunk);
    if (rc > 0) {
      out.append(chunk, static_cast<std::size_t>(rc));
      continue;
    }
    // Nothing more has arrived. What earlier rounds appended stays in `out`, also when a later
    // round fails.
    if (rc == GNUTLS_E_AGAIN) return true;
    if (rc == GNUTLS_E_INTERRUPTED) continue;
    if (rc == 0 || endedByPeer(static_cast<int>(rc))) {
      why = "the connection ended";
      return false;
    }
    why = std::string("TLS: ") + gnutls_strerror(static_cast<int>(rc));
    return false;
  }
  // After 16 rounds of at most 16 KiB, 256 KiB in all, the rest waits for the next call.
  return true;
}

TlsSocket::Wait TlsSocket::waitReadable(Clock::time_point deadline) {
  // GnuTLS may hold decrypted bytes it has already taken off the socket; poll would not report
  // those.
  if (session_ && gnutls_record_check_pending(session_) > 0) return Wait::Ready;
  return waitFor(POLLIN, deadline);
}

TlsSocket::Wait TlsSocket::waitFor(short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so 0.3 ms left polls for 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Wait::TimedOut;
    pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
    // A longer wait goes in slices: with 150 s left, the polls last 60, 60 and 30 s.
    const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::Failed;
    // The wake wins when both are ready. It is not drained here, so later waits return Woken until
    // its owner reads it.
    if (fds[1].revents) return Wait::Woken;
    if (fds[0].revents) return Wait::Ready;  // errors and hang-ups too: the next read or write says which
  }
}

void TlsSocket::close() {
  // The session goes before the descriptor it uses. Both fields are reset, so a second call does
  // nothing.
  if (session_) gnutls_deinit(session_);
  session_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform::gtk
