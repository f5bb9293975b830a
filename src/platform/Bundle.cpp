/*
 * Reads the information property list once at construction and answers lookups from that copy,
 * while images are loaded from disk on request. preloadImage registers a future under the image's
 * name and queues the decode; imageNamed removes that future and waits on it, or loads the file
 * itself. The preload table is held by a shared pointer and guarded by its own mutex, so copies of
 * a bundle share it.
 */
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

// A value of another type reads as "", just like an absent one.
static std::string stringOr(const OptionalValue& v) { return v && v->asString() ? *v->asString() : ""; }

std::string Bundle::buildVersion() const { return stringOr(infoValue("CFBundleVersion")); }
std::string Bundle::shortVersion() const { return stringOr(infoValue("CFBundleShortVersionString")); }
std::string Bundle::identifier() const { return stringOr(infoValue("CFBundleIdentifier")); }

std::optional<Image> Bundle::imageNamed(const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::shared_future<std::optional<Image>> preloaded;
  {
    std::lock_guard lock(preloads_->mutex);
    if (auto it = preloads_->images.find(name); it != preloads_->images.end()) {
      // Taking the entry out makes a preload serve one call; the next call for this name loads
      // from disk.
      preloaded = std::move(it->second);
      preloads_->images.erase(it);
    }
  }
  // Waits outside the lock, so a slow decode does not hold up calls for other images. A failed
  // preload returns nullopt here without a second try.
  if (preloaded.valid()) return preloaded.get();
  return Image::load(files::join(files::join(dir_, "images"), name + ".png"));
}

void Bundle::preloadImage(const std::string& name, BackgroundQueue& queue, Image::Fit fit) {
  if (name.empty() || name.find('/') != std::string::npos) return;
  auto promise = std::make_shared<std::promise<std::optional<Image>>>();
  {
    std::lock_guard lock(preloads_->mutex);
    // A preload not yet taken stands, even if this call asks for another fit.
    if (preloads_->images.count(name)) return;
    // Registered before the job is posted, so an imageNamed call right after this one finds it and
    // does not decode twice.
    preloads_->images.emplace(name, promise->get_future().share());
  }
  queue.post([promise, fit, path = files::join(files::join(dir_, "images"), name + ".png")] {
    promise->set_value(Image::load(path, fit));
  });
}

std::string Bundle::launchImageName(Size screen) const {
  auto table = infoValue("UILaunchImages");
  if (!table || !table->asArray()) return "";
  for (const auto& entry : *table->asArray()) {
    const auto* fields = entry.asMap();
    if (!fields) continue;
    auto text = [fields](const char* key) -> std::string {
      auto it = fields->find(key);
      return it != fields->end() && it->second.asString() ? *it->second.asString() : "";
    };
    Size size;
    // An entry whose size text cannot be parsed is skipped; the first entry matching both size and
    // orientation wins.
    if (!parseSizeText(text("UILaunchImageSize"), size)) continue;
    if (size == screen && text("UILaunchImageOrientation") == "Portrait") return text("UILaunchImageName");
  }
  return "";
}

}  // namespace platform
