#pragma once

#include <string>

namespace merova::store {

// Creates the directory (and missing parents) with mode 0700 when absent.
// Throws std::runtime_error with a user-facing message on failure.
void ensureDataDir(const std::string& path);

}  // namespace merova::store
