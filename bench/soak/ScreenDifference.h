#pragma once
// How much of a window changed between two screenshots of it.
#include <optional>
#include <string>

namespace soak {

// The share of pixels (0..1) whose colour differs between two PNGs of the
// same size; nullopt when either does not load or their sizes differ.
std::optional<double> changedShare(const std::string& before, const std::string& after);

}  // namespace soak
