#include "TlsFakeBroker.h"

#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "LoopbackListener.h"
#include "SelfSignedCertificate.h"

namespace contract {

TlsFakeBroker::TlsFakeBroker(std::uint16_t port, std::string script, const std::string& certificateFile)
    : TlsFakeBroker(port, std::vector<std::string>{std::move(script)}, certificateFile) {}

TlsFakeBroker::TlsFakeBroker(std::uint16_t port, std::vector<std::string> steps, const std::string& certificateFile)
    : steps_(std::move(steps)) {
  const CertificatePem pem = makeSelfSignedCertificate();
  if (!pem.ok()) return;
  certificate_ = pem.certificate;
  key_ = pem.key;
  std::ofstream(certificateFile) << certificate_;
  fd_ = listenOnLoopback(port);
  ready_ = fd_ >= 0;
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  if (ready_) thread_ = std::thread([this] { serve(); });
}

TlsFakeBroker::~TlsFakeBroker() {
  const std::uint64_t one = 1;
  if (stop_ >= 0 && ::write(stop_, &one, sizeof one) < 0) return;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  if (stop_ >= 0) ::close(stop_);
}

void TlsFakeBroker::serve() {
  gnutls_certificate_credentials_t credentials = nullptr;
  gnutls_certificate_allocate_credentials(&credentials);
  gnutls_datum_t cert{reinterpret_cast<unsigned char*>(certificate_.data()), static_cast<unsigned>(certificate_.size())};
  gnutls_datum_t key{reinterpret_cast<unsigned char*>(key_.data()), static_cast<unsigned>(key_.size())};
  gnutls_certificate_set_x509_key_mem(credentials, &cert, &key, GNUTLS_X509_FMT_PEM);
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) break;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++accepted_;
    // Bounded, so that the destructor never waits on a device that went quiet.
    const timeval bound{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    gnutls_session_t session = nullptr;
    gnutls_init(&session, GNUTLS_SERVER);
    gnutls_set_default_priority(session);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
    gnutls_transport_set_int(session, client);
    int rc;
    do rc = gnutls_handshake(session);
    while (rc < 0 && !gnutls_error_is_fatal(rc));
    char buffer[4096];
    // Until the device closes (or the bound).
    std::size_t step = 0;
    for (ssize_t n; rc == GNUTLS_E_SUCCESS && (n = gnutls_record_recv(session, buffer, sizeof buffer)) > 0;) {
      {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
      }
      if (step < steps_.size() && !steps_[step].empty())
        gnutls_record_send(session, steps_[step].data(), steps_[step].size());
      ++step;
    }
    gnutls_deinit(session);
    ::close(client);
  }
  gnutls_certificate_free_credentials(credentials);
}

}  // namespace contract
