#include "platform/posix/PlistUserDefaults.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace platform {

PlistUserDefaults::PlistUserDefaults(std::string path) : path_(std::move(path)) {
  auto bytes = files::read(path_);
  if (!bytes) return;  // a fresh installation
  auto parsed = plist::parse(*bytes);
  if (parsed && parsed.value().asMap()) {
    values_ = *parsed.value().asMap();
    return;
  }
  log("user defaults: " + path_ + " is unreadable (" +
      (parsed ? std::string("not a map") : parsed.error().message) + "); starting empty");
  dirty_ = true;
}

OptionalValue PlistUserDefaults::object(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void PlistUserDefaults::set(const std::string& key, OptionalValue value) {
  if (!value) return remove(key);
  values_[key] = std::move(*value);
  dirty_ = true;
}

void PlistUserDefaults::remove(const std::string& key) {
  if (values_.erase(key)) dirty_ = true;
}

bool PlistUserDefaults::synchronize() {
  if (!dirty_ && files::exists(path_)) return true;
  Status s = files::writeAtomically(path_, plist::toXml(Value(values_)));
  if (!s) {
    log("user defaults: cannot write " + path_ + ": " + s.error().message);
    return false;
  }
  dirty_ = false;
  return true;
}

}  // namespace platform
