#pragma once
// Reads a trace file as the app writes it: each call hands over the events
// written since the last one, complete lines only.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace soak {

class TraceFollower {
 public:
  explicit TraceFollower(std::string path) : path_(std::move(path)) {}
  std::vector<nlohmann::json> next();

 private:
  std::string path_;
  std::size_t offset_ = 0;
  std::string partial_;
};

}  // namespace soak
