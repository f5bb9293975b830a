#pragma once
#include <optional>
#include <string>

#include "platform/UserDefaults.h"

namespace platform {

// User defaults kept in one property-list file, rewritten whole and
// atomically on every synchronize.
//
// A file that reads but does not parse (truncated, not a property list, not
// a map, over the size or nesting cap) is moved aside as <name>.corrupt,
// which is logged once; the store starts empty and the next synchronize
// writes a sound file. A file that is there but cannot be read (permissions,
// I/O error, a folder, FIFO or device in its place) is never written over:
// loadError() says why, and synchronize() refuses.
class PlistUserDefaults : public UserDefaults {
 public:
  explicit PlistUserDefaults(std::string path);

  OptionalValue object(const std::string& key) const override;
  void set(const std::string& key, OptionalValue value) override;
  void remove(const std::string& key) override;
  bool synchronize() override;

  const std::string& path() const { return path_; }
  const std::optional<Error>& loadError() const { return loadError_; }

 private:
  void setAside(const std::string& why);

  std::string path_;
  ValueMap values_;
  bool dirty_ = false;
  std::optional<Error> loadError_;
};

}  // namespace platform
