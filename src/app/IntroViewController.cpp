#include "app/IntroViewController.h"

#include "app/AppDelegate.h"
#include "platform/Files.h"
#include "platform/Geometry.h"
#include "platform/Log.h"
#include "platform/Platform.h"

IntroViewController::IntroViewController() { platform::log(std::string(">>>>> ") + __func__); }
IntroViewController::~IntroViewController() { platform::log(std::string(">>>>> ") + __func__); }

void IntroViewController::viewDidLoad() {
  info.emplace();
  view()->setBackgroundColor(platform::Color::clear());
  launchImageView = std::make_shared<platform::ui::ImageView>(platform::device().screenBounds(), loadingSplashImage());
  view()->addSubview(launchImageView);
  continueToMain();
}

// The store's splash and version checks come before this step; until they
// do, the main screen follows as soon as the launch screen is up.
void IntroViewController::continueToMain() {
  platform::mainQueue().post([] {
    AppDelegate& app = AppDelegate::shared();
    app.createMain();
    app.showMain();
  });
}

std::optional<platform::Image> IntroViewController::loadingSplashImage() {
  platform::log("loadingSplashImage");
  setSubSplashImage();
  const platform::Size screen = platform::device().screenBounds().size;
  auto table = platform::mainBundle().infoValue("UILaunchImages");
  if (!table || !table->asArray()) return std::nullopt;
  for (const auto& entry : *table->asArray()) {
    const auto* fields = entry.asMap();
    if (!fields) continue;
    auto text = [fields](const char* key) -> std::string {
      auto it = fields->find(key);
      return it != fields->end() && it->second.asString() ? *it->second.asString() : "";
    };
    platform::Size size;
    if (!platform::parseSizeText(text("UILaunchImageSize"), size)) continue;
    if (size == screen && text("UILaunchImageOrientation") == "Portrait")
      return platform::mainBundle().imageNamed(text("UILaunchImageName"));
  }
  return std::nullopt;
}

void IntroViewController::setSubSplashImage() {
  platform::log("setSubSplashImage");
  if (platform::Image::load(storedSplashPath())) return;
  const double height = platform::device().screenBounds().size.height;
  saveSplashImage(platform::mainBundle().imageNamed(fallbackSplashName(height)));
}

bool IntroViewController::saveSplashImage(const std::optional<platform::Image>& image) {
  if (!image) return false;
  auto png = image->pngData();
  if (!png) {
    platform::log(">>>>> saveSplashImage - " + png.error().message);
    return false;
  }
  auto written = platform::files::writeAtomically(storedSplashPath(), png.value());
  if (!written) platform::log(">>>>> saveSplashImage - " + written.error().message);
  return written.ok();
}
