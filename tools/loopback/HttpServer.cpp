#include "loopback/HttpServer.h"

#include <memory>
#include <string_view>

namespace merova::loopback {
namespace {

using platform::gtk::GErrorPtr;
using platform::gtk::GObjectPtr;

// What is known about one request's body while it arrives.
struct BodyState {
  std::size_t received = 0;
  bool oversized = false;
  bool refused = false;
};

constexpr const char* kBodyStateKey = "merova-loopback-body";

BodyState* bodyState(SoupServerMessage* msg) {
  return static_cast<BodyState*>(g_object_get_data(G_OBJECT(msg), kBodyStateKey));
}

BodyState& ensureBodyState(SoupServerMessage* msg) {
  if (BodyState* state = bodyState(msg)) return *state;
  auto* state = new BodyState;
  g_object_set_data_full(G_OBJECT(msg), kBodyStateKey, state, [](gpointer p) { delete static_cast<BodyState*>(p); });
  return *state;
}

void closeConnection(SoupServerMessage* msg) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
}

// Writes a refusal on a connection libsoup has let go of, then closes it.
struct Takeover {
  GObjectPtr<SoupServerMessage> msg;
  std::string wire;
};

gboolean writeAndClose(gpointer data) {
  std::unique_ptr<Takeover> takeover(static_cast<Takeover*>(data));
  GObjectPtr<GIOStream> stream =
      GObjectPtr<GIOStream>::adopt(soup_server_message_steal_connection(takeover->msg.get()));
  if (!stream) return G_SOURCE_REMOVE;
  GOutputStream* out = g_io_stream_get_output_stream(stream.get());
  gsize written = 0;
  GError* raw = nullptr;
  if (g_output_stream_write_all(out, takeover->wire.data(), takeover->wire.size(), &written, nullptr, &raw))
    g_output_stream_flush(out, nullptr, nullptr);
  GErrorPtr ignored(raw);  // the client may be gone already; there is nobody left to tell
  g_io_stream_close(stream.get(), nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string serializeResponse(SoupServerMessage* msg) {
  const guint status = soup_server_message_get_status(msg);
  const char* reason = soup_server_message_get_reason_phrase(msg);
  std::string wire = "HTTP/1.1 " + std::to_string(status) + " " +
                     (reason != nullptr ? reason : soup_status_get_phrase(status)) + "\r\n";
  struct Context {
    std::string* wire;
  } context{&wire};
  soup_message_headers_foreach(
      soup_server_message_get_response_headers(msg),
      [](const char* name, const char* value, gpointer data) {
        const std::string_view n(name);
        // Framing is ours to decide here, whatever the handler set.
        if (g_ascii_strcasecmp(name, "Content-Length") == 0 || g_ascii_strcasecmp(name, "Connection") == 0 ||
            g_ascii_strcasecmp(name, "Transfer-Encoding") == 0)
          return;
        std::string& out = *static_cast<Context*>(data)->wire;
        out.append(n).append(": ").append(value).append("\r\n");
      },
      &context);
  GBytes* body = soup_message_body_flatten(soup_server_message_get_response_body(msg));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  wire += "Content-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
  wire.append(data != nullptr ? data : "", size);
  g_bytes_unref(body);
  return wire;
}

HttpServer::HttpServer(const ServerConfig& config, Handler handle, Handler tooLarge)
    : config_(config), handle_(std::move(handle)), tooLarge_(std::move(tooLarge)) {
  server_ = GObjectPtr<SoupServer>::adopt(SOUP_SERVER(
      g_object_new(SOUP_TYPE_SERVER, "tls-certificate", config.certificate, "raw-paths", config.rawPaths, nullptr)));
  if (config.serverHeader != nullptr) g_object_set(server_.get(), "server-header", config.serverHeader, nullptr);
  config_.certificate = nullptr;  // the server holds its own reference
  soup_server_add_early_handler(server_.get(), nullptr, &HttpServer::onEarly, this, nullptr);
  soup_server_add_handler(server_.get(), nullptr, &HttpServer::onRequest, this, nullptr);
  g_signal_connect(server_.get(), "request-started", G_CALLBACK(&HttpServer::onStarted), this);
}

HttpServer::~HttpServer() {
  g_signal_handlers_disconnect_by_data(server_.get(), this);
  soup_server_remove_handler(server_.get(), nullptr);
  soup_server_disconnect(server_.get());
}

std::uint16_t HttpServer::listen(std::uint16_t port, std::string& error) {
  GObjectPtr<GInetAddress> loopback =
      GObjectPtr<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> address =
      GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), port));
  const auto how = soup_server_get_tls_certificate(server_.get()) != nullptr ? SOUP_SERVER_LISTEN_HTTPS
                                                                             : static_cast<SoupServerListenOptions>(0);
  GError* raw = nullptr;
  if (!soup_server_listen(server_.get(), address.get(), how, &raw)) {
    GErrorPtr failure(raw);
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + failure->message;
    return 0;
  }
  GSList* uris = soup_server_get_uris(server_.get());
  const int bound = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (bound <= 0 || bound > 65535) {
    error = "cannot tell which port 127.0.0.1 listens on";
    return 0;
  }
  return static_cast<std::uint16_t>(bound);
}

void HttpServer::onStarted(SoupServer*, SoupServerMessage* msg, gpointer) {
  // libsoup keeps a kept-alive connection open after its client has closed it, one file
  // descriptor each, until the server can accept no more; so no connection is kept alive
  // (but under the configured prefix: onRequest takes the close back for those).
  closeConnection(msg);
}

void HttpServer::onEarly(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* self = static_cast<HttpServer*>(data);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    const goffset length = soup_message_headers_get_content_length(headers);
    const bool bodyNotSentYet = (soup_message_headers_get_expectations(headers) & SOUP_EXPECTATION_CONTINUE) != 0;
    // Refusing before the body is read means closing with unread data, and the client may then
    // see a reset instead of the refusal; so that is done only when the body is not on its way
    // yet or too big to read at all.
    if (length > static_cast<goffset>(self->config_.maxBodyBytes) &&
        (bodyNotSentYet || length > static_cast<goffset>(self->config_.maxReadBytes))) {
      ensureBodyState(msg).oversized = true;
      self->tooLarge_(msg);
      closeConnection(msg);
      return;
    }
  }
  // Chunked bodies have no declared size; they are counted as they come.
  ensureBodyState(msg);
  g_signal_connect(msg, "got-chunk", G_CALLBACK(&HttpServer::onChunk), self);
}

void HttpServer::onChunk(SoupServerMessage* msg, GBytes* chunk, gpointer data) {
  auto* self = static_cast<HttpServer*>(data);
  BodyState* state = bodyState(msg);
  if (state == nullptr || state->refused) return;
  state->received += g_bytes_get_size(chunk);
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  if (!state->oversized && state->received > self->config_.maxBodyBytes) {
    // From here on the body is only counted, never kept.
    state->oversized = true;
    soup_message_body_set_accumulate(body, FALSE);
    soup_message_body_truncate(body);
  }
  if (state->received > self->config_.maxReadBytes) self->refuseNow(msg);
}

void HttpServer::refuseNow(SoupServerMessage* msg) {
  BodyState& state = ensureBodyState(msg);
  state.refused = true;
  tooLarge_(msg);
  closeConnection(msg);
  // libsoup would read the whole body before answering, so the answer is written past it, once
  // libsoup is out of its read loop: stop reading now, take the connection over when idle.
  auto* takeover = new Takeover{GObjectPtr<SoupServerMessage>::ref(msg), serializeResponse(msg)};
  soup_server_message_pause(msg);
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, writeAndClose, takeover, nullptr);
  g_source_attach(idle, g_main_context_get_thread_default());
  g_source_unref(idle);
}

void HttpServer::onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  auto* self = static_cast<HttpServer*>(data);
  const BodyState* state = bodyState(msg);
  if (state != nullptr && state->refused) return;
  if (state != nullptr && state->oversized) {
    self->tooLarge_(msg);
    closeConnection(msg);
    return;
  }
  if (!self->config_.keepAlivePrefix.empty()) {
    GUri* uri = soup_server_message_get_uri(msg);
    const char* path = uri ? g_uri_get_path(uri) : nullptr;
    if (path && std::string_view(path).starts_with(self->config_.keepAlivePrefix))
      soup_message_headers_remove(soup_server_message_get_response_headers(msg), "Connection");
  }
  self->handle_(msg);
}

}  // namespace merova::loopback
