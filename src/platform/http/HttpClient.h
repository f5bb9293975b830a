#pragma once
// The platform's HTTP client: one exchange per request, its answer on the
// queue the caller chose. Used by code that talks to servers itself (the
// push-messaging client, the start-up checks); pages load through the web view.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Queue.h"
#include "platform/Result.h"
#include "platform/URL.h"
#include "platform/http/CookieStorage.h"

namespace platform::http {

// In the order sent or received; a name may repeat.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, names compared without case; "" when absent.
std::string headerValue(const Headers& headers, const std::string& name);

// Where a completion runs.
enum class AnswerQueue { Main, Background };

struct Request {
  std::string method = "GET";
  URL url;
  Headers headers;
  std::string body;  // bytes, sent as they are
  // The whole exchange, from send to the last byte of the body.
  double timeoutSeconds = 60;
  AnswerQueue answerQueue = AnswerQueue::Main;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;  // bytes, at most the client's body limit
  std::string header(const std::string& name) const { return headerValue(headers, name); }
};

// A response, or an Error in ErrorDomain::URLLoading: TimedOut, CannotFindHost,
// CannotConnectToHost, ServerCertificateUntrusted, DataLengthExceedsMaximum (the
// body passed the limit), Cancelled, UnsupportedURL, NetworkConnectionLost,
// BadServerResponse, Unknown.
using Completion = std::function<void(Result<Response>)>;

// The settled-once state of one exchange, shared by its handles and its backend.
class Exchange {
 public:
  // True for the first caller only: that one owns the answer.
  bool settle() { return !settled_.exchange(true); }
  bool settled() const { return settled_.load(); }

  // Set by the backend when it starts the exchange: how Cancelled reaches the
  // completion, and how the network work stops.
  std::function<void()> deliverCancelled;
  std::function<void()> stopWork;

 private:
  std::atomic<bool> settled_{false};
};

// The caller's handle to one exchange. Copies share the exchange; dropping
// every handle does not cancel it (the answer still comes).
class HttpTask {
 public:
  HttpTask() = default;
  explicit HttpTask(std::shared_ptr<Exchange> e) : exchange_(std::move(e)) {}

  // Ends the exchange: unless its answer is already decided, the completion
  // runs once, later, on its queue, with Cancelled. Never runs it inline. Call
  // from the main queue; a second call, or one after the answer, does nothing.
  void cancel();
  // True once the answer (or the cancellation) is decided.
  bool finished() const { return !exchange_ || exchange_->settled(); }

 private:
  std::shared_ptr<Exchange> exchange_;
};

// How backends hand an outcome to the chosen queue, once.
class Delivery {
 public:
  // `traced`: each outcome leaves an "http" trace line; off where another
  // delivery traces the same exchange.
  Delivery(MainQueue& main, BackgroundQueue& background, bool traced = true)
      : main_(main), background_(background), traced_(traced) {}
  // Settles every exchange still open: their completions never run.
  ~Delivery();
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
  // A new exchange for the request; its Cancelled goes through this delivery.
  std::shared_ptr<Exchange> begin(const Request& request, const Completion& completion);
  // Posts the outcome to the queue unless the exchange settled before (cancelled); true if posted.
  bool finish(Exchange& exchange, const Request& request, const Completion& completion, Result<Response> outcome);

 private:
  void post(AnswerQueue queue, platform::Task task);
  MainQueue& main_;
  BackgroundQueue& background_;
  bool traced_;
  std::vector<std::weak_ptr<Exchange>> open_;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Starts the exchange; call from the main queue. The completion runs exactly
  // once, never inside send(), on request.answerQueue, with the response
  // (any status) or a transport error. Redirects are followed. TLS is always
  // verified; the trusted certificate of the settings counts for its host only.
  // A body past the limit fails the exchange while it is read.
  // Once the client is destroyed, completions not yet posted never run.
  virtual HttpTask send(Request request, Completion completion) = 0;

  // The shared cookie storage: cookies it holds go with requests to their
  // hosts, and cookies that responses set land in it.
  virtual CookieStorage& cookieStorage() = 0;

  // The largest body a response may have, in bytes.
  virtual std::size_t bodyLimit() const = 0;
};

// One trace line for a finished exchange (no headers, no bodies: they may carry secrets).
void traceExchange(const Request& request, const Result<Response>& outcome);

}  // namespace platform::http
