/*
 * Sends requests ahead of time and lets a matching send() adopt the running exchange. prefetch()
 * starts it on the inner client and has its outcome land in an AnswerHandover; claim() takes a
 * fresh match out of the table. send() then wraps it in a second exchange with its own Delivery,
 * which gives the caller its own handle, queue and cancellation. Prefetches left unclaimed are
 * cancelled by the first claim() after they go stale, or by the destructor.
 */
#include "platform/http/PrefetchingHttpClient.h"

#include <algorithm>
#include <utility>

#include "platform/Platform.h"
#include "platform/http/AnswerHandover.h"

namespace platform::http {
namespace {

void tracePrefetch(const char* phase, const Request& request) {
  if (platform::installed())
    platform::trace().emit("prefetch",
                           {{"phase", phase}, {"method", request.method}, {"url", request.url.absoluteString()}});
}

// The answer queue is left out because a taken answer is posted to the taker's queue anyway.
// Headers must agree in order and case; a mismatch only means that a new request is sent.
bool sameRequest(const Request& a, const Request& b) {
  return a.method == b.method && a.url.absoluteString() == b.url.absoluteString() && a.headers == b.headers &&
         a.body == b.body && a.timeoutSeconds == b.timeoutSeconds;
}

}  // namespace

// One prefetched exchange.
struct PrefetchingHttpClient::Early {
  Request request;
  double freshUntilMs = 0;
  HttpTask task;
  AnswerHandover answer;
};

PrefetchingHttpClient::PrefetchingHttpClient(std::unique_ptr<HttpClient> inner, MainQueue& main,
                                             BackgroundQueue& background, const Clock& clock)
    : inner_(std::move(inner)),
      clock_(clock),
      // The inner client traces each exchange when it ends; a taken-over answer is not a second one.
      delivery_(std::make_shared<Delivery>(main, background, false)) {}

PrefetchingHttpClient::~PrefetchingHttpClient() {
  for (auto& early : early_) early->task.cancel();
  // Open exchanges settle here, unanswered, before the inner client goes.
  delivery_.reset();
}

void PrefetchingHttpClient::prefetch(Request request) {
  auto early = std::make_shared<Early>();
  // A 60 s time-out sent at 1500 ms stays fresh up to and including 61500 ms.
  early->freshUntilMs = clock_.sinceStartMs() + request.timeoutSeconds * 1000;
  request.answerQueue = AnswerQueue::Background;  // handed on to the taker's queue
  early->request = request;
  tracePrefetch("sent", request);
  // The callback shares ownership of the entry, so an answer still has a place to land after the
  // entry has left the table.
  early->task =
      inner_->send(std::move(request), [early](Result<Response> outcome) { early->answer.arrive(std::move(outcome)); });
  early_.push_back(std::move(early));
}

std::shared_ptr<PrefetchingHttpClient::Early> PrefetchingHttpClient::claim(const Request& request) {
  const double now = clock_.sinceStartMs();
  // Sweeps out every stale entry, not just one that matches this request.
  std::erase_if(early_, [now](const std::shared_ptr<Early>& e) {
    if (now <= e->freshUntilMs) return false;
    e->task.cancel();
    return true;
  });
  auto it = std::find_if(early_.begin(), early_.end(),
                         [&request](const std::shared_ptr<Early>& e) { return sameRequest(e->request, request); });
  if (it == early_.end()) return nullptr;
  // Taking the entry out makes one prefetch serve one send(). Of two equal prefetches the older
  // goes first.
  auto early = std::move(*it);
  early_.erase(it);
  return early;
}

HttpTask PrefetchingHttpClient::send(Request request, Completion completion) {
  auto early = claim(request);
  if (!early) return inner_->send(std::move(request), std::move(completion));
  tracePrefetch("taken", request);
  auto exchange = delivery_->begin(request, completion);
  // Cancelling the caller's exchange also stops the inner one. The inner Cancelled may still reach
  // `deliver`, where finish() finds the exchange settled and drops it.
  exchange->stopWork = [task = early->task]() mutable { task.cancel(); };
  auto deliver = [delivery = std::weak_ptr<Delivery>(delivery_), exchange, request = std::move(request),
                  completion = std::move(completion)](Result<Response> outcome) {
    if (auto d = delivery.lock()) d->finish(*exchange, request, completion, std::move(outcome));
  };
  // `deliver` is passed as a copy because it is needed again when the answer is already there.
  // Either way finish() only posts, so the completion does not run inside send().
  if (auto answer = early->answer.takeOrWait(deliver)) deliver(std::move(*answer));
  return HttpTask(exchange);
}

}  // namespace platform::http
