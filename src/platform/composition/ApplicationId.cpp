#include <cstdint>
#include <cstdio>

#include "platform/composition/PlatformOptions.h"

namespace platform {

std::string applicationIdFor(const std::string& containerDir, bool isDefaultContainer) {
  if (isDefaultContainer) return kApplicationIdentifier;
  // FNV-1a: stable across runs and builds, which std::hash need not be.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : containerDir) h = (h ^ c) * 1099511628211ull;
  char element[20];
  std::snprintf(element, sizeof element, "c%016llx", static_cast<unsigned long long>(h));
  return std::string(kApplicationIdentifier) + "." + element;
}

}  // namespace platform
