#include "platform/Trace.h"

#include "platform/LogText.h"

namespace platform {
namespace {

// Every string in an event, however deep, as the log would write it: cut
// and with no user-info. Field names are the trace's own.
void bound(nlohmann::json& value) {
  if (value.is_string()) boundForLog(value.get_ref<std::string&>());
  else if (value.is_structured())
    for (auto& element : value) bound(element);
}

}  // namespace

Trace::~Trace() {
  if (file_) std::fclose(file_);
}

bool Trace::open(const std::string& path, Clock clock) {
  file_ = std::fopen(path.c_str(), "w");
  clock_ = std::move(clock);
  return file_ != nullptr;
}

void Trace::keepInMemory(Clock clock) {
  keep_ = true;
  clock_ = std::move(clock);
}

void Trace::emit(std::string_view kind, nlohmann::json fields) {
  if (!enabled()) return;
  bound(fields);
  nlohmann::json event = {{"t", clock_ ? clock_() : 0.0}, {"event", kind}};
  for (auto& [k, v] : fields.items()) event[k] = std::move(v);
  std::lock_guard lock(mutex_);
  if (file_) {
    // Invalid UTF-8 from outside (page text) is replaced, never passed on.
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    // Line-buffered by hand: readers follow the file while the app runs.
    std::fflush(file_);
  }
  if (keep_) events_.push_back(std::move(event));
}

}  // namespace platform
