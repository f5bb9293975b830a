#pragma once
#include <string>

#include "platform/UserDefaults.h"

namespace platform {

// User defaults kept in one property-list file, rewritten whole and
// atomically on every synchronize. A file that cannot be read (truncated,
// not a property list, not a map) reads as empty: that is logged once and
// the next synchronize writes a sound file.
class PlistUserDefaults : public UserDefaults {
 public:
  explicit PlistUserDefaults(std::string path);

  OptionalValue object(const std::string& key) const override;
  void set(const std::string& key, OptionalValue value) override;
  void remove(const std::string& key) override;
  bool synchronize() override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  ValueMap values_;
  bool dirty_ = false;
};

}  // namespace platform
