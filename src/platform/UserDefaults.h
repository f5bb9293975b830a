#pragma once
#include <optional>
#include <string>

#include "platform/Result.h"
#include "platform/Value.h"

namespace platform {

// The application's persisted key-value store.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // The stored value, or nullopt when the key is absent.
  virtual OptionalValue object(const std::string& key) const = 0;
  // Stores the value in memory; nullopt removes the key. Durable only after
  // synchronize().
  virtual void set(const std::string& key, OptionalValue value) = 0;
  virtual void remove(const std::string& key) = 0;
  // Writes every value to disk; after it returns true, a crash loses nothing.
  // A failure is logged here, once, so callers may go on without looking.
  virtual bool synchronize() = 0;

  // Conveniences over object(): the string, or nullopt when absent or not a string.
  std::optional<std::string> string(const std::string& key) const;
  // A native boolean; false when absent or of another type.
  bool boolean(const std::string& key) const;
};

}  // namespace platform
