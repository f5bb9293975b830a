#pragma once
// Requests the start is known to make, sent before the code that makes them
// runs: the process's first moments go to opening the display and building
// the first window, and a server's answer can travel meanwhile. A later
// send() of the same request takes that exchange over instead of starting
// another; its caller sees one exchange, answered on its own queue.
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/http/HttpClient.h"

namespace platform::http {

class PrefetchingHttpClient : public HttpClient {
 public:
  PrefetchingHttpClient(std::unique_ptr<HttpClient> inner, MainQueue& main, BackgroundQueue& background,
                        const Clock& clock);
  ~PrefetchingHttpClient() override;

  // Sends it now. The first send() of the same method, address, headers,
  // body and time-out within that time-out takes its answer; after it, the
  // answer is stale and dropped. Call from the main queue.
  void prefetch(Request request);

  HttpTask send(Request request, Completion completion) override;
  CookieStorage& cookieStorage() override { return inner_->cookieStorage(); }
  std::size_t bodyLimit() const override { return inner_->bodyLimit(); }

 private:
  struct Early;
  // The fresh prefetch of this request, taken out of the table; null if none.
  std::shared_ptr<Early> claim(const Request& request);

  std::unique_ptr<HttpClient> inner_;
  const Clock& clock_;
  // Shared with answers that arrive on other threads; they find it gone once this client is.
  std::shared_ptr<Delivery> delivery_;
  std::vector<std::shared_ptr<Early>> early_;
};

}  // namespace platform::http
