/*
 * Reads whatever was appended to the file since the last call and parses it line by line, skipping
 * lines that are not valid JSON.
 */
#include "TraceFollower.h"

#include <fstream>
#include <iterator>

namespace soak {

std::vector<nlohmann::json> TraceFollower::next() {
  std::vector<nlohmann::json> events;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return events;
  in.seekg(static_cast<std::streamoff>(offset_));
  const std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  offset_ += chunk.size();
  partial_ += chunk;
  std::size_t start = 0;
  for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
    auto event = nlohmann::json::parse(partial_.substr(start, nl - start), nullptr, false);
    if (!event.is_discarded()) events.push_back(std::move(event));
  }
  // Keeps an unfinished last line for the next call, which appends its remainder.
  partial_.erase(0, start);
  return events;
}

}  // namespace soak
