#include "core/SplashArtwork.h"

#include "platform/Files.h"
#include "platform/Platform.h"

std::string storedSplashPath() { return platform::files::join(platform::documentsDirectory(), "new_splash.png"); }

const char* fallbackSplashName(double screenHeight) {
  if (screenHeight == 480) return "splash_sub_960";
  if (screenHeight == 568) return "splash_sub_1136";
  if (screenHeight == 736) return "splash_sub_2208";
  return "splash_sub_1334";
}

std::optional<platform::Image> splashArtwork() {
  if (auto stored = platform::Image::load(storedSplashPath())) return stored;
  return platform::mainBundle().imageNamed(fallbackSplashName(platform::device().screenBounds().size.height));
}
