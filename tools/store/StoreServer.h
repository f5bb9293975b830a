#pragma once

#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PushService.h"
#include "RequestLog.h"
#include "Router.h"
#include "Settings.h"
#include "StartupApis.h"
#include "loopback/HttpServer.h"

namespace merova::store {

// Bigger request bodies are refused with 413.
inline constexpr std::size_t kMaxRequestBodyBytes = 64 * 1024;
// Oversized bodies up to this size are read before being refused, so the 413 arrives cleanly.
inline constexpr std::size_t kMaxReadBodyBytes = 1024 * 1024;

// The HTTPS store: the route table, the request log, the admin API's guard.
// Runs on the thread-default main context it was created on.
class StoreServer {
 public:
  StoreServer(GTlsCertificate* certificate, std::size_t logLimit);
  ~StoreServer();
  StoreServer(const StoreServer&) = delete;
  StoreServer& operator=(const StoreServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free one) and returns the bound port.
  // Throws std::runtime_error when it cannot listen.
  std::uint16_t listen(std::uint16_t port);

  // The push-messaging service, to give it its way to the broker.
  PushService& pushService() { return push_; }

 private:
  static void onFinished(SoupServer*, SoupServerMessage* msg, gpointer self);
  static void onAborted(SoupServer*, SoupServerMessage* msg, gpointer self);

  void serve(SoupServerMessage* msg);
  void refuseTooLarge(SoupServerMessage* msg);
  Response handle(Request& request) const;
  Response fallback(const Request& request, const Router::Match& match) const;
  void recordIfStoreRequest(const Request& request);

  RequestLog log_;
  Settings settings_;
  PushService push_;
  StartupAnswers startup_;
  Router router_;
  std::vector<std::string> ownOrigins_;  // known once listening
  loopback::HttpServer http_;            // last: it calls into the members above
};

}  // namespace merova::store
