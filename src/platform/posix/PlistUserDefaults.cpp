/*
 * Loads the whole property list into a map when constructed, serves reads and changes from that
 * map, and touches the disk again only in synchronize(). Two members steer the writing: dirty_
 * marks changes the file does not have yet, and loadError_ marks a file that must not be replaced.
 * Once loadError_ is set, set() and remove() still work in memory but synchronize() returns false
 * for the rest of the object's life.
 */
#include "platform/posix/PlistUserDefaults.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace platform {

PlistUserDefaults::PlistUserDefaults(std::string path) : path_(std::move(path)) {
  auto bytes = files::readRegular(path_, plist::kMaxBytes);
  if (!bytes) {
    // Too large counts as damage, so the file is moved aside; other read errors leave it in place
    // and block writing.
    if (files::isTooLarge(bytes.error())) {
      setAside(bytes.error().message);
      return;
    }
    const Error& e = bytes.error();
    loadError_ = Error{e.domain, e.code, "cannot read the user defaults: " + e.message};
    log("user defaults: " + e.message);
    return;
  }
  if (!bytes.value()) return;  // a fresh installation
  auto parsed = plist::parse(*bytes.value());
  if (parsed && parsed.value().asMap()) {
    values_ = *parsed.value().asMap();
    return;
  }
  setAside(parsed ? std::string("not a map") : parsed.error().message);
}


void PlistUserDefaults::setAside(const std::string& why) {
  if (Status moved = files::moveAside(path_); !moved) {
    // Left where it is, it would be overwritten by the next flush.
    loadError_ = Error{moved.error().domain, moved.error().code,
                       "cannot keep the damaged user defaults: " + moved.error().message};
    log("user defaults: " + path_ + " is damaged (" + why + ") and " + moved.error().message);
    return;
  }
  log("user defaults: " + path_ + " is damaged (" + why + "); kept as " + path_ + ".corrupt, starting empty");
  // The path is now free, and this makes the next synchronize() put an empty list there.
  dirty_ = true;
}

OptionalValue PlistUserDefaults::object(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void PlistUserDefaults::set(const std::string& key, OptionalValue value) {
  if (!value) return remove(key);
  // The same value again changes nothing, so the next flush writes nothing.
  auto it = values_.find(key);
  if (it != values_.end() && it->second == *value) return;
  values_[key] = std::move(*value);
  dirty_ = true;
}

void PlistUserDefaults::remove(const std::string& key) {
  if (values_.erase(key)) dirty_ = true;
}

bool PlistUserDefaults::synchronize() {
  if (loadError_) return false;  // said once, when loading
  // A fresh installation is not dirty but has no file either, so the first call still writes one.
  if (!dirty_ && files::exists(path_)) return true;
  Status s = files::writeAtomically(path_, plist::toXml(Value(values_)));
  if (!s) {
    log("user defaults: cannot write " + path_ + ": " + s.error().message);
    return false;
  }
  // Cleared only after a successful write, so a failed one is tried again on the next call.
  dirty_ = false;
  return true;
}

}  // namespace platform
