/*
 * Turns each libsoup message into a Request, finds its route and writes the Response back. A
 * normal request goes through serve(), which records it, has handle() produce the answer and then
 * sends it at once or after a delay. A request with too large a body goes to refuseTooLarge()
 * instead and reaches no route handler. The routes are given the server's own settings and canned
 * answers, so an admin call changes what later store calls get.
 */
#include "StoreServer.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "AdminApi.h"
#include "FramePages.h"
#include "Pages.h"
#include "ProtocolPages.h"
#include "ShopRoutes.h"

namespace merova::store {

namespace {

void appendHeader(const char* name, const char* value, gpointer list) {
  static_cast<HeaderList*>(list)->emplace_back(name, value);
}

Request requestFrom(SoupServerMessage* msg, bool withBody) {
  Request request;
  const char* method = soup_server_message_get_method(msg);
  request.method = method != nullptr ? method : "";
  if (GUri* uri = soup_server_message_get_uri(msg)) {
    request.path = g_uri_get_path(uri);
    if (const char* query = g_uri_get_query(uri)) request.query = query;
  }
  soup_message_headers_foreach(soup_server_message_get_request_headers(msg), appendHeader, &request.headers);
  if (withBody) {
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The data pointer may be null for an empty body, hence the fallback. The bytes are copied by
    // size, so zero bytes survive, and this must happen before the unref.
    request.body.assign(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
  }
  return request;
}

void respond(SoupServerMessage* msg, const Response& response) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // Tests must always see a fresh page from this server, never a cached one.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  // Appending lets a name occur more than once, as several Set-Cookie headers must.
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  soup_server_message_set_status(msg, response.status, nullptr);
  // libsoup copies the body, so the caller may drop the Response as soon as this returns. Without
  // a content type no body is set.
  if (!response.contentType.empty())
    soup_server_message_set_response(msg, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                     response.body.size());
}

Response errorFor(const Request& request, unsigned status, const std::string& message) {
  if (isAdminPath(request.path)) return jsonError(status, message);
  return htmlResponse(status, errorPage(status, message));
}

std::string describe(SoupServerMessage* msg) {
  const char* method = soup_server_message_get_method(msg);
  std::string line = method != nullptr ? method : "?";
  line += ' ';
  if (GUri* uri = soup_server_message_get_uri(msg)) {
    line += g_uri_get_path(uri);
    if (const char* query = g_uri_get_query(uri)) {
      line += '?';
      line += query;
    }
  }
  return line;
}

loopback::ServerConfig configFor(GTlsCertificate* certificate) {
  loopback::ServerConfig config;
  config.certificate = certificate;
  config.serverHeader = "merova-store ";
  config.rawPaths = true;
  config.maxBodyBytes = kMaxRequestBodyBytes;
  config.maxReadBytes = kMaxReadBodyBytes;
  // The push-messaging service is called for every push: a new TLS connection each time would
  // be most of a look-up's time.
  config.keepAlivePrefix = "/pushapi/";
  return config;
}

}  // namespace

// The routes and callbacks refer to this object's members, which is why it must stay in one place.
// All routes are in the table before listen() binds a port.
StoreServer::StoreServer(GTlsCertificate* certificate, std::size_t logLimit, const std::string& dataDir)
    : log_(logLimit),
      appleId_(SigningKey::inDir(dataDir)),
      http_(
          configFor(certificate), [this](SoupServerMessage* msg) { serve(msg); },
          [this](SoupServerMessage* msg) { refuseTooLarge(msg); }) {
  addShopRoutes(router_, settings_);
  addProtocolRoutes(router_, settings_);
  addFrameRoutes(router_);
  addAdminRoutes(router_, log_, settings_);
  push_.addRoutes(router_);
  addStartupRoutes(router_, startup_);
  addStartupAdminRoutes(router_, startup_);
  appleId_.addRoutes(router_);
  // Both handlers ignore the pointer passed to them; it is the key by which the destructor finds
  // and disconnects them.
  g_signal_connect(http_.soup(), "request-finished", G_CALLBACK(&StoreServer::onFinished), this);
  g_signal_connect(http_.soup(), "request-aborted", G_CALLBACK(&StoreServer::onAborted), this);
}

StoreServer::~StoreServer() { g_signal_handlers_disconnect_by_data(http_.soup(), this); }

std::uint16_t StoreServer::listen(std::uint16_t port) {
  std::string error;
  const std::uint16_t bound = http_.listen(port, error);
  if (bound == 0) throw std::runtime_error(error);
  // The admin guard in handle() checks against these, and they need the bound port: when port 0
  // was asked for, it is known only now.
  ownOrigins_ = ownOrigins(bound);
  return bound;
}

void StoreServer::serve(SoupServerMessage* msg) {
  Request request = requestFrom(msg, true);
  recordIfStoreRequest(request);
  Response response = handle(request);
  // The admin API answers at once, so that a slow store can still be steered.
  if (!request.path.starts_with("/admin/")) response.delayMs = std::max(response.delayMs, settings_.delayMs);
  // The two delays do not add up: a canned 500 ms under a store-wide 2000 ms waits 2000.
  if (response.delayMs == 0) return respond(msg, response);
  // A slow store: the message waits, the loop goes on serving others.
  struct Held {
    SoupServerMessage* msg;
    Response response;
  };
  soup_server_message_pause(msg);
  // The extra reference keeps the message alive through the wait, even if the client goes away.
  // The response has moved into Held, so the delay below is read from there.
  auto* held = new Held{static_cast<SoupServerMessage*>(g_object_ref(msg)), std::move(response)};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, held->response.delayMs,
      [](gpointer data) -> gboolean {
        auto* h = static_cast<Held*>(data);
        respond(h->msg, h->response);
        soup_server_message_unpause(h->msg);
        return G_SOURCE_REMOVE;
      },
      held,
      [](gpointer data) {
        // GLib calls this once when the source goes, whether it has fired or not. The timer
        // callback must therefore not free anything itself.
        auto* h = static_cast<Held*>(data);
        g_object_unref(h->msg);
        delete h;
      });
}

// The request is recorded without its body, and the refusal goes out without any delay.
void StoreServer::refuseTooLarge(SoupServerMessage* msg) {
  const Request request = requestFrom(msg, false);
  recordIfStoreRequest(request);
  respond(msg, errorFor(request, 413, "request body exceeds " + std::to_string(kMaxRequestBodyBytes) + " bytes"));
}

void StoreServer::onFinished(SoupServer*, SoupServerMessage* msg, gpointer) {
  std::cerr << "merova-store: " << describe(msg) << ' ' << soup_server_message_get_status(msg) << std::endl;
}

void StoreServer::onAborted(SoupServer*, SoupServerMessage* msg, gpointer) {
  std::cerr << "merova-store: " << describe(msg) << " aborted" << std::endl;
}

void StoreServer::recordIfStoreRequest(const Request& request) {
  // The log is for what the app sent; the tests' own admin calls would only be noise.
  if (!isAdminPath(request.path)) log_.record(request);
}

// The guard runs before an admin handler is called, so a refused request changes nothing. The
// params are filled in only here; the copy in the request log has none.
Response StoreServer::handle(Request& request) const {
  Router::Match match = router_.match(request.method, request.path);
  if (match.kind != Router::Match::Kind::Found) return fallback(request, match);
  if (isAdminPath(request.path)) {
    if (auto refusal = refuseAdminRequest(request, ownOrigins_)) return *refusal;
  }
  request.params = std::move(match.params);
  return (*match.handler)(request);
}

Response StoreServer::fallback(const Request& request, const Router::Match& match) const {
  if (match.kind == Router::Match::Kind::MethodNotAllowed) {
    std::string allow;
    // Allowed methods GET and POST give "GET, POST".
    for (const std::string& method : match.allowedMethods) allow += (allow.empty() ? "" : ", ") + method;
    Response response = errorFor(request, 405, "method " + request.method + " is not allowed here");
    response.headers.emplace_back("Allow", allow);
    return response;
  }
  if (isAdminPath(request.path)) return jsonError(404, "no such admin endpoint");
  return htmlResponse(404, notFoundPage());
}

}  // namespace merova::store
