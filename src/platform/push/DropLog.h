#pragma once
// One log line a second, at most, for pushes dropped at a bound: a flood
// must not become a flood of log lines as well. Not thread-safe; each
// thread keeps its own.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace platform::push {

class DropLog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit DropLog(std::string bound) : bound_(std::move(bound)) {}
  // Counts a drop; the line to write now ("" when one was written less than a second ago).
  std::string dropped(Clock::time_point now) {
    ++count_;
    if (written_ && now - *written_ < std::chrono::seconds(1)) return {};
    written_ = now;
    std::string line = std::to_string(count_) + (count_ == 1 ? " push dropped: " : " pushes dropped: ") + bound_;
    count_ = 0;
    return line;
  }

 private:
  std::string bound_;
  std::size_t count_ = 0;
  std::optional<Clock::time_point> written_;
};

}  // namespace platform::push
