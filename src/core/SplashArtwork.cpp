#include "core/SplashArtwork.h"

#include "platform/Files.h"
#include "platform/Platform.h"

std::string storedSplashPath() { return platform::files::join(platform::documentsDirectory(), "new_splash.png"); }

namespace {

std::optional<std::string> imageBytes(const std::string& path) {
  auto bytes = platform::files::readRegular(path, platform::files::kImageCap);
  if (!bytes || !bytes.value()) return std::nullopt;
  if (!platform::Image::acceptedSize(*bytes.value())) return std::nullopt;
  return std::move(*bytes.value());
}

}  // namespace

bool storedSplashExists() { return imageBytes(storedSplashPath()).has_value(); }

std::optional<std::string> bundledImageBytes(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  return imageBytes(platform::files::join(platform::files::join(platform::mainBundle().resourcesDir(), "images"),
                                          name + ".png"));
}

const char* fallbackSplashName(double screenHeight) {
  if (screenHeight == 480) return "splash_sub_960";
  if (screenHeight == 568) return "splash_sub_1136";
  if (screenHeight == 736) return "splash_sub_2208";
  return "splash_sub_1334";
}

std::optional<platform::Image> splashArtwork() {
  if (auto stored = platform::Image::load(storedSplashPath(), platform::device().screenPixels())) return stored;
  return platform::mainBundle().imageNamed(fallbackSplashName(platform::device().screenBounds().size.height));
}
