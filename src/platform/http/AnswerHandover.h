#pragma once
// An exchange sent before anyone asks for its answer: whichever comes
// second, the answer or the one who takes it, hands the answer over. The
// answer may arrive on any thread.
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Result.h"
#include "platform/http/HttpClient.h"

namespace platform::http {

class AnswerHandover {
 public:
  // From the exchange's completion.
  void arrive(Result<Response> outcome) {
    std::unique_lock held(lock_);
    if (!taker_) {
      answer_ = std::move(outcome);
      return;
    }
    auto taker = std::move(taker_);
    held.unlock();
    taker(std::move(outcome));
  }

  // The answer if it has come, for the caller to hand on as its own
  // contract says; otherwise `taker` gets it when it comes.
  std::optional<Result<Response>> takeOrWait(Completion taker) {
    std::lock_guard held(lock_);
    if (!answer_) {
      taker_ = std::move(taker);
      return std::nullopt;
    }
    return std::exchange(answer_, std::nullopt);
  }

 private:
  std::mutex lock_;
  std::optional<Result<Response>> answer_;
  Completion taker_;
};

}  // namespace platform::http
