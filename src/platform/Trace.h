#pragma once
// The trace: one JSON object per line for each observable event, so that
// tests and people can follow what the app did. docs/trace.md lists the kinds.
#include <cstdio>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Trace {
 public:
  // Clock: milliseconds since the process (or the headless run) started.
  using Clock = std::function<double()>;

  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Starts writing to the file (truncated); false when it cannot be opened.
  bool open(const std::string& path, Clock clock);
  // Keeps the events in memory as well (the headless backend's record).
  void keepInMemory(Clock clock);
  bool enabled() const { return file_ || keep_; }

  // Writes {"t": ms, "event": kind, ...fields}. Safe from any thread.
  void emit(std::string_view kind, nlohmann::json fields = nlohmann::json::object());

  const std::vector<nlohmann::json>& events() const { return events_; }

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
  bool keep_ = false;
  Clock clock_;
  std::vector<nlohmann::json> events_;
};

}  // namespace platform
