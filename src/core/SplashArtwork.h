#pragma once
// The splash artwork that both the first screen and the main screen's
// overlay show: the stored copy, else the bundled image for the screen.
#include <optional>
#include <string>

#include "platform/Image.h"

namespace platform::ui {
class View;
}

// Documents/new_splash.png.
std::string storedSplashPath();
// The bundled artwork's resource name for a screen height in points.
const char* fallbackSplashName(double screenHeight);
// True when the stored splash is a regular file whose header is an image
// within the caps; learnt without decoding it.
bool storedSplashExists();
// The bytes of a bundled PNG resource, for copying as they are; nullopt
// when missing or not an image.
std::optional<std::string> bundledImageBytes(const std::string& name);
// Starts decoding the stored splash, at the screen's size, on the
// background queue, so that the main screen's overlay need not.
void preloadSplashArtwork();
// The stored splash when it loads, else the bundled one for this screen.
// A preload of the file as it is now is taken once it is done; a file
// replaced or changed since is decoded again.
std::optional<platform::Image> splashArtwork();

// The app's name as the desktop shows it: the bundle's display name, else its name.
std::string applicationName();
// A splash picture for screen readers: an image named by the app's name,
// busy (the app is loading) while it stands.
void describeSplash(platform::ui::View& splash);
