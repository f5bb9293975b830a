#pragma once
#include <optional>
#include <string>

#include "platform/Result.h"

namespace platform {

// Generic-password items, each matched by its generic attribute. The
// application reads and writes only an item's value data.
class KeychainItemStore {
 public:
  virtual ~KeychainItemStore() = default;
  // The item's value data, or nullopt when no item has that attribute.
  virtual std::optional<std::string> find(const std::string& generic) const = 0;
  // Creates the item or replaces its value data; durable when ok.
  virtual Status save(const std::string& generic, const std::string& data) = 0;
};

}  // namespace platform
