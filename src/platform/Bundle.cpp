#include "platform/Bundle.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace platform {

Bundle::Bundle(std::string resourcesDir) : dir_(std::move(resourcesDir)) {
  auto bytes = files::read(files::join(dir_, "Info.plist"));
  if (!bytes) {
    log("bundle: no Info.plist in " + dir_);
    return;
  }
  auto parsed = plist::parse(*bytes);
  if (parsed && parsed.value().asMap()) info_ = *parsed.value().asMap();
  else log("bundle: Info.plist in " + dir_ + " is not a property-list map");
}

OptionalValue Bundle::infoValue(const std::string& key) const {
  auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return it->second;
}

static std::string stringOr(const OptionalValue& v) { return v && v->asString() ? *v->asString() : ""; }

std::string Bundle::buildVersion() const { return stringOr(infoValue("CFBundleVersion")); }
std::string Bundle::shortVersion() const { return stringOr(infoValue("CFBundleShortVersionString")); }
std::string Bundle::identifier() const { return stringOr(infoValue("CFBundleIdentifier")); }

std::optional<Image> Bundle::imageNamed(const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  return Image::load(files::join(files::join(dir_, "images"), name + ".png"));
}

}  // namespace platform
