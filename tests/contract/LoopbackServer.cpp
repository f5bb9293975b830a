#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace contract {

LoopbackServer::LoopbackServer(std::optional<std::string> pem) : https_(pem.has_value()) {
  std::promise<int> ready;
  auto port = ready.get_future();
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, pem, &ready] {
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    SoupServer* server = nullptr;
    if (pem) {
      GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem->c_str(), -1, &error);
      if (certificate) {
        server = soup_server_new("tls-certificate", certificate, nullptr);
        g_object_unref(certificate);
      }
    } else {
      server = soup_server_new(nullptr, nullptr);
    }
    int bound = 0;
    if (server) {
      soup_server_add_handler(server, nullptr, handle, this, nullptr);
      const auto how = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                            (pem ? SOUP_SERVER_LISTEN_HTTPS : 0));
      if (soup_server_listen_local(server, 0, how, &error)) {
        GSList* uris = soup_server_get_uris(server);
        if (uris) bound = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      }
    }
    if (error) {
      g_printerr("loopback server: %s\n", error->message);
      g_error_free(error);
    }
    ready.set_value(bound);
    if (bound) g_main_loop_run(loop_);
    if (server) {
      soup_server_disconnect(server);
      g_object_unref(server);
    }
    g_main_context_pop_thread_default(context_);
  });
  port_ = port.get();
}

LoopbackServer::~LoopbackServer() {
  g_main_context_invoke(
      context_, [](gpointer loop) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_);
  if (thread_.joinable()) thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::string LoopbackServer::origin(const std::string& host) const {
  return std::string(https_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

std::vector<SeenRequest> LoopbackServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void LoopbackServer::setPage(const std::string& path, const std::string& html) {
  std::lock_guard lock(mutex_);
  extraPages_[path] = html;
}

void LoopbackServer::setRedirect(const std::string& path, const std::string& location) {
  std::lock_guard lock(mutex_);
  redirects_[path] = location;
}

void LoopbackServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
  auto* self = static_cast<LoopbackServer*>(data);
  SeenRequest request{path, {}};
  SoupMessageHeadersIter it;
  const char *name = nullptr, *value = nullptr;
  soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(message));
  while (soup_message_headers_iter_next(&it, &name, &value)) request.headers.emplace_back(name, value);
  std::optional<std::string> extra, redirect;
  {
    std::lock_guard lock(self->mutex_);
    self->seen_.push_back(std::move(request));
    if (auto page = self->extraPages_.find(path); page != self->extraPages_.end()) extra = page->second;
    if (auto to = self->redirects_.find(path); to != self->redirects_.end()) redirect = to->second;
  }
  if (redirect) {
    soup_server_message_set_redirect(message, 302, redirect->c_str());
    return;
  }
  if (extra) {
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, extra->data(), extra->size());
    return;
  }
  const Page* page = pageAt(path);
  if (!page) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const std::string body =
      page->navigatesTo
          ? std::string("<html><body><script>location.href = '") + page->navigatesTo + "';</script></body></html>"
          : std::string("<html><body style='margin:0;background:#22aa66'><p>") + page->path + "</p></body></html>";
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
}

int unusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace contract
