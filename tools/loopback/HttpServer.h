#pragma once
// An HTTP(S) server on 127.0.0.1 with the limits every server of ours needs: one request per
// connection (but under the one path prefix a server may name), and a request body cap that
// holds while the body is still arriving.
#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gtk/GObjectPtr.h"

namespace merova::loopback {

struct ServerConfig {
  GTlsCertificate* certificate = nullptr;  // null: plain HTTP
  const char* serverHeader = nullptr;      // null: libsoup's default
  bool rawPaths = false;                   // hand paths over still percent-encoded
  // Request bodies above this are refused with the tooLarge answer.
  std::size_t maxBodyBytes = 64 * 1024;
  // An oversized body is still read (and dropped) up to here, so that the client, still
  // sending, reads the refusal instead of a reset; past it the refusal goes out at once.
  std::size_t maxReadBytes = 1024 * 1024;
  // Requests whose path starts with this keep their connection open for the next one, as a
  // service's clients expect (empty: none). The connection goes when its client goes.
  std::string keepAlivePrefix;
};

// Runs on the thread-default main context it was created on.
class HttpServer {
 public:
  using Handler = std::function<void(SoupServerMessage*)>;

  // `handle` answers a request whose body is within the cap. `tooLarge` sets the refusal
  // (status 413 and a body) of one that is not; its request body is not there to read.
  HttpServer(const ServerConfig& config, Handler handle, Handler tooLarge);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free one). The bound port, or 0 with `error` set.
  std::uint16_t listen(std::uint16_t port, std::string& error);

  SoupServer* soup() const { return server_.get(); }

 private:
  static void onStarted(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void onEarly(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self);
  static void onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self);
  static void onChunk(SoupServerMessage* msg, GBytes* chunk, gpointer self);
  void refuseNow(SoupServerMessage* msg);

  ServerConfig config_;
  Handler handle_;
  Handler tooLarge_;
  platform::gtk::GObjectPtr<SoupServer> server_;
};

// The response as it goes on the wire, for a connection taken over from libsoup.
std::string serializeResponse(SoupServerMessage* msg);

}  // namespace merova::loopback
