/*
 * Serves the contract pages over HTTP or HTTPS from a GLib main loop on its own thread. The
 * constructor starts that thread and waits for the bound port; the destructor quits the loop and
 * joins. Each request is recorded first and then answered from the tables that the setters fill,
 * or else from the contract pages. Those tables and the record are shared between the test's
 * thread and the server's, so both sides reach them under mutex_.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "loopback/HttpServer.h"

namespace contract {

// Blocks until the thread reports its port. When the certificate cannot be read or listening
// fails, that port is 0, the loop is not run and ok() returns false.
LoopbackServer::LoopbackServer(std::optional<std::string> pem) : https_(pem.has_value()) {
  std::promise<int> ready;
  auto port = ready.get_future();
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, pem, &ready] {
    // Makes this context the thread's default, so that asynchronous GLib work started here is
    // dispatched by this loop and not by the global one.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    std::string problem;
    int bound = 0;
    platform::gtk::GObjectPtr<GTlsCertificate> certificate;
    if (pem) {
      certificate =
          platform::gtk::GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(pem->c_str(), -1, &error));
      if (error) problem = error->message;
      g_clear_error(&error);
    }
    std::optional<merova::loopback::HttpServer> server;
    // With a PEM that gave no certificate no server is made, so an HTTPS site never falls back to
    // plain HTTP.
    if (!pem || certificate) {
      merova::loopback::ServerConfig config;
      config.certificate = certificate.get();
      server.emplace(
          config, [this](SoupServerMessage* message) { handle(message); },
          [](SoupServerMessage* message) { soup_server_message_set_status(message, 413, nullptr); });
      bound = server->listen(0, problem);
    }
    if (!problem.empty()) g_printerr("loopback server: %s\n", problem.c_str());
    ready.set_value(bound);
    if (bound) g_main_loop_run(loop_);
    // The server goes away on the thread that ran it, while its context is still the thread's
    // default.
    server.reset();
    g_main_context_pop_thread_default(context_);
  });
  port_ = port.get();
}

LoopbackServer::~LoopbackServer() {
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The thread uses the loop and the context until it ends, so the join has to come before both
  // are released.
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

// A later call for the same path replaces the page, and a path set here wins over a contract page
// of the same name.
void LoopbackServer::setPage(const std::string& path, const std::string& html) {
  std::lock_guard lock(mutex_);
  extraPages_[path] = html;
}

void LoopbackServer::setHandler(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void LoopbackServer::setRedirect(const std::string& path, const std::string& location) {
  std::lock_guard lock(mutex_);
  redirects_[path] = location;
}

// Runs on the server's thread. The first match decides: redirect, handler, extra page, contract
// page, and 404 when there is none.
void LoopbackServer::handle(SoupServerMessage* message) {
  LoopbackServer* self = this;
  GUri* uri = soup_server_message_get_uri(message);
  const char* path = uri ? g_uri_get_path(uri) : "/";
  SeenRequest request{path, {}, "", ""};
  SoupMessageHeadersIter it;
  const char *name = nullptr, *value = nullptr;
  soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(message));
  while (soup_message_headers_iter_next(&it, &name, &value)) request.headers.emplace_back(name, value);
  request.method = soup_server_message_get_method(message);
  // Copied by length, so bytes after a NUL are kept.
  if (SoupMessageBody* body = soup_server_message_get_request_body(message); body && body->length > 0)
    request.body.assign(body->data, static_cast<size_t>(body->length));
  // Matches are copied out under the lock and used after it is released. A handler can therefore
  // call seen() or a setter without deadlocking on the mutex, which is not recursive.
  std::optional<std::string> extra, redirect;
  Handler handler;
  {
    std::lock_guard lock(self->mutex_);
    self->seen_.push_back(std::move(request));
    if (auto page = self->extraPages_.find(path); page != self->extraPages_.end()) extra = page->second;
    if (auto h = self->handlers_.find(path); h != self->handlers_.end()) handler = h->second;
    if (auto to = self->redirects_.find(path); to != self->redirects_.end()) redirect = to->second;
  }
  if (redirect) {
    soup_server_message_set_redirect(message, 302, redirect->c_str());
    return;
  }
  if (handler) return handler(message);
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
  // A page with navigatesTo leaves by script as soon as it runs; the others show their own path on
  // a coloured ground.
  const std::string body =
      page->navigatesTo
          ? std::string("<html><body><script>location.href = '") + page->navigatesTo + "';</script></body></html>"
          : std::string("<html><body style='margin:0;background:#22aa66'><p>") + page->path + "</p></body></html>";
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
}

// Binds to port 0, lets the system pick, and reads the choice back. Returns 0 when any step fails.
// Nothing reserves the port after the close, so use it soon.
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
