#pragma once

#include "GObjectPtr.h"
#include "RequestLog.h"
#include "Router.h"
#include "Settings.h"

#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>

namespace merova::store {

// Bigger request bodies are refused with 413.
inline constexpr std::size_t kMaxRequestBodyBytes = 64 * 1024;
// Declared bodies up to this size are read before being refused, so the 413 arrives cleanly.
inline constexpr std::size_t kMaxReadBodyBytes = 1024 * 1024;

// The HTTPS server: libsoup plumbing, the route table, the request log.
// Runs on the thread-default main context it was created on.
class StoreServer {
public:
    explicit StoreServer(GTlsCertificate* certificate);
    ~StoreServer();
    StoreServer(const StoreServer&) = delete;
    StoreServer& operator=(const StoreServer&) = delete;

    // Binds 127.0.0.1:port (0 picks a free one) and returns the bound port.
    // Throws std::runtime_error when it cannot listen.
    std::uint16_t listen(std::uint16_t port);

private:
    static void onEarly(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self);
    static void onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self);
    static void onFinished(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void onAborted(SoupServer*, SoupServerMessage* msg, gpointer self);

    Response handle(Request& request) const;
    Response fallback(const Request& request, const Router::Match& match) const;
    void recordIfStoreRequest(const Request& request);

    GObjectPtr<SoupServer> server_;
    RequestLog log_;
    Settings settings_;
    Router router_;
};

} // namespace merova::store
