#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace platform {

// Generic-password items, each matched by its generic attribute. The
// application reads and writes only an item's value data.
class KeychainItemStore {
 public:
  // Given the item's current value data (nullopt when there is no item), the
  // data to store, or nullopt to leave the item as it is.
  using Change = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;

  virtual ~KeychainItemStore() = default;
  // The item's value data, or nullopt when no item has that attribute.
  virtual std::optional<std::string> find(const std::string& generic) const = 0;
  // Creates the item or replaces its value data; durable when ok.
  virtual Status save(const std::string& generic, const std::string& data) = 0;
  // Reads the item, asks `change` and stores its answer, with no other
  // store over the same items (in this process or another) writing in
  // between: two first starts that each store an identifier unless one is
  // there end with one. The result is the item's data afterwards; an error
  // when the items could not be read or written (nothing was changed).
  virtual Result<std::optional<std::string>> update(const std::string& generic, const Change& change) = 0;
};

}  // namespace platform
