#include "StoreServer.h"

#include "AdminApi.h"
#include "Pages.h"
#include "ShopRoutes.h"

#include <iostream>
#include <stdexcept>

namespace merova::store {

namespace {

void appendHeader(const char* name, const char* value, gpointer list)
{
    static_cast<HeaderList*>(list)->emplace_back(name, value);
}

Request requestFrom(SoupServerMessage* msg, bool withBody)
{
    Request request;
    const char* method = soup_server_message_get_method(msg);
    request.method = method != nullptr ? method : "";
    if (GUri* uri = soup_server_message_get_uri(msg)) {
        request.path = g_uri_get_path(uri);
        if (const char* query = g_uri_get_query(uri))
            request.query = query;
    }
    soup_message_headers_foreach(soup_server_message_get_request_headers(msg), appendHeader, &request.headers);
    if (withBody) {
        SoupMessageBody* body = soup_server_message_get_request_body(msg);
        GBytes* bytes = soup_message_body_flatten(body);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        request.body.assign(data != nullptr ? data : "", size);
        g_bytes_unref(bytes);
    }
    return request;
}

void respond(SoupServerMessage* msg, const Response& response)
{
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    // Tests must always see a fresh page from this server, never a cached one.
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    soup_server_message_set_status(msg, response.status, nullptr);
    if (!response.contentType.empty())
        soup_server_message_set_response(msg, response.contentType.c_str(), SOUP_MEMORY_COPY,
                                         response.body.data(), response.body.size());
}

Response errorFor(const Request& request, unsigned status, const std::string& message)
{
    if (isAdminPath(request.path))
        return jsonError(status, message);
    return htmlResponse(status, errorPage(status, message));
}

Response tooLarge(const Request& request, bool bodyUnread)
{
    Response response =
        errorFor(request, 413, "request body exceeds " + std::to_string(kMaxRequestBodyBytes) + " bytes");
    // An unread body would be parsed as the next request, so the connection cannot be reused.
    if (bodyUnread)
        response.headers.emplace_back("Connection", "close");
    return response;
}

std::string describe(SoupServerMessage* msg)
{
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

} // namespace

StoreServer::StoreServer(GTlsCertificate* certificate)
    : server_(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate, "server-header",
                                       "merova-store ", "raw-paths", TRUE, nullptr)))
{
    addShopRoutes(router_, settings_);
    addAdminRoutes(router_, log_, settings_);

    soup_server_add_early_handler(server_.get(), nullptr, &StoreServer::onEarly, this, nullptr);
    soup_server_add_handler(server_.get(), nullptr, &StoreServer::onRequest, this, nullptr);
    g_signal_connect(server_.get(), "request-finished", G_CALLBACK(&StoreServer::onFinished), this);
    g_signal_connect(server_.get(), "request-aborted", G_CALLBACK(&StoreServer::onAborted), this);
}

StoreServer::~StoreServer()
{
    g_signal_handlers_disconnect_by_data(server_.get(), this);
    soup_server_remove_handler(server_.get(), nullptr);
    soup_server_disconnect(server_.get());
}

std::uint16_t StoreServer::listen(std::uint16_t port)
{
    GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), port));
    GError* raw = nullptr;
    if (!soup_server_listen(server_.get(), address.get(), SOUP_SERVER_LISTEN_HTTPS, &raw)) {
        GErrorPtr error(raw);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error->message);
    }
    GSList* uris = soup_server_get_uris(server_.get());
    const int bound = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (bound <= 0 || bound > 65535)
        throw std::runtime_error("cannot determine the port the store listens on");
    return static_cast<std::uint16_t>(bound);
}

void StoreServer::onEarly(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self)
{
    auto* store = static_cast<StoreServer*>(self);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
        return; // chunked bodies are checked once read
    const goffset length = soup_message_headers_get_content_length(headers);
    const bool bodyNotSentYet = (soup_message_headers_get_expectations(headers) & SOUP_EXPECTATION_CONTINUE) != 0;
    // Refusing before the body is read means closing with unread data, and the client may then
    // see a reset instead of the 413; so that is done only when the body is not on its way yet
    // or too big to read at all.
    if (length <= static_cast<goffset>(kMaxRequestBodyBytes) ||
        (!bodyNotSentYet && length <= static_cast<goffset>(kMaxReadBodyBytes)))
        return;
    const Request request = requestFrom(msg, false);
    store->recordIfStoreRequest(request);
    respond(msg, tooLarge(request, true));
}

void StoreServer::onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self)
{
    auto* store = static_cast<StoreServer*>(self);
    const SoupMessageBody* body = soup_server_message_get_request_body(msg);
    const bool oversized = body->length > static_cast<goffset>(kMaxRequestBodyBytes);
    Request request = requestFrom(msg, !oversized);
    store->recordIfStoreRequest(request);
    respond(msg, oversized ? tooLarge(request, false) : store->handle(request));
}

void StoreServer::onFinished(SoupServer*, SoupServerMessage* msg, gpointer)
{
    std::cerr << "merova-store: " << describe(msg) << ' ' << soup_server_message_get_status(msg) << std::endl;
}

void StoreServer::onAborted(SoupServer*, SoupServerMessage* msg, gpointer)
{
    std::cerr << "merova-store: " << describe(msg) << " aborted" << std::endl;
}

void StoreServer::recordIfStoreRequest(const Request& request)
{
    // The log is for what the app sent; the tests' own admin calls would only be noise.
    if (!isAdminPath(request.path))
        log_.record(request);
}

Response StoreServer::handle(Request& request) const
{
    Router::Match match = router_.match(request.method, request.path);
    if (match.kind != Router::Match::Kind::Found)
        return fallback(request, match);
    request.params = std::move(match.params);
    return (*match.handler)(request);
}

Response StoreServer::fallback(const Request& request, const Router::Match& match) const
{
    if (match.kind == Router::Match::Kind::MethodNotAllowed) {
        std::string allow;
        for (const std::string& method : match.allowedMethods)
            allow += (allow.empty() ? "" : ", ") + method;
        Response response = errorFor(request, 405, "method " + request.method + " is not allowed here");
        response.headers.emplace_back("Allow", allow);
        return response;
    }
    if (isAdminPath(request.path))
        return jsonError(404, "no such admin endpoint");
    return htmlResponse(404, notFoundPage());
}

} // namespace merova::store
