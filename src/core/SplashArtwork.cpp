/*
 * Finds the picture for the start and describes it to screen readers. preloadSplashArtwork decodes
 * the stored file on a background queue and leaves the result in a shared future; splashArtwork
 * takes it if it is ready and still matches the file, else decodes the file itself, else falls
 * back to a bundled image chosen by screen height.
 */
#include "core/SplashArtwork.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/Files.h"
#include "platform/Platform.h"
#include "platform/ui/View.h"

std::string storedSplashPath() { return platform::files::join(platform::documentsDirectory(), "new_splash.png"); }

namespace {

// Gives nothing when the read fails, yields no bytes, or the image's size is not accepted.
std::optional<std::string> imageBytes(const std::string& path) {
  auto bytes = platform::files::readRegular(path, platform::files::kImageCap);
  if (!bytes || !bytes.value()) return std::nullopt;
  if (!platform::Image::acceptedSize(*bytes.value())) return std::nullopt;
  return std::move(*bytes.value());
}

struct Decoded {
  std::optional<platform::files::Stamp> stamp;  // the file's, taken before it was read
  std::optional<platform::Image> image;
};

struct Preload {
  std::mutex mutex;
  std::shared_future<Decoded> decoded;
};

Preload& preload() {
  static Preload p;
  return p;
}

// The preload, once; nullopt when there is none, it is not done, or the file is no longer the one it read.
std::optional<platform::Image> takePreload(const std::string& path) {
  std::shared_future<Decoded> decoded;
  {
    std::lock_guard lock(preload().mutex);
    // Leaves an invalid future behind, so a second call finds no preload. The lock covers only
    // this swap, not the decode.
    decoded = std::exchange(preload().decoded, {});
  }
  // Never waits: a decode here costs no more than waiting for one.
  if (!decoded.valid() || decoded.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  const Decoded& done = decoded.get();
  // A file replaced or removed since the preload has another stamp, so the caller decodes afresh.
  if (!done.image || !done.stamp || done.stamp != platform::files::stamp(path)) return std::nullopt;
  return done.image;
}

}  // namespace

void preloadSplashArtwork() {
  auto promise = std::make_shared<std::promise<Decoded>>();
  {
    std::lock_guard lock(preload().mutex);
    preload().decoded = promise->get_future().share();
  }
  platform::backgroundQueue().post([promise, path = storedSplashPath(), fit = platform::device().screenPixels()] {
    // The stamp comes before the load: if the file changes in between, the old stamp no longer
    // matches and the image is dropped. The other way round, an old image could carry the new
    // stamp.
    Decoded decoded{platform::files::stamp(path), std::nullopt};
    if (decoded.stamp) decoded.image = platform::Image::load(path, fit);
    promise->set_value(std::move(decoded));
  });
}

bool storedSplashExists() { return imageBytes(storedSplashPath()).has_value(); }

std::optional<std::string> bundledImageBytes(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  return imageBytes(platform::files::join(platform::files::join(platform::mainBundle().resourcesDir(), "images"),
                                          name + ".png"));
}

// Heights are matched exactly, so others, such as 667 or 812, get the last name.
const char* fallbackSplashName(double screenHeight) {
  if (screenHeight == 480) return "splash_sub_960";
  if (screenHeight == 568) return "splash_sub_1136";
  if (screenHeight == 736) return "splash_sub_2208";
  return "splash_sub_1334";
}

std::optional<platform::Image> splashArtwork() {
  const std::string path = storedSplashPath();
  if (auto preloaded = takePreload(path)) return preloaded;
  if (auto stored = platform::Image::load(path, platform::device().screenPixels())) return stored;
  return platform::mainBundle().imageNamed(fallbackSplashName(platform::device().screenBounds().size.height));
}

std::string applicationName() {
  // The display name wins; a missing, empty or non-text value moves on to the next key.
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"})
    if (auto name = platform::mainBundle().infoValue(key))
      if (const std::string* s = name->asString(); s && !s->empty()) return *s;
  return "Merova";
}

void describeSplash(platform::ui::View& splash) {
  using platform::ui::AccessibilityTrait;
  splash.setAccessibilityLabel(applicationName());
  splash.setAccessibilityTraits(AccessibilityTrait::Image | AccessibilityTrait::Busy);
}
