#pragma once
// The application's bundle: its information property list and resource images.
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/Queue.h"
#include "platform/Value.h"

namespace platform {

class Bundle {
 public:
  // Reads <resourcesDir>/Info.plist; an unreadable one leaves the information empty.
  explicit Bundle(std::string resourcesDir);

  // A value of the information property list, nullopt when absent.
  OptionalValue infoValue(const std::string& key) const;
  // "CFBundleVersion" and "CFBundleShortVersionString", "" when absent.
  std::string buildVersion() const;
  std::string shortVersion() const;
  std::string identifier() const;

  // The resource image <name>.png from the images folder, nullopt when missing.
  std::optional<Image> imageNamed(const std::string& name) const;
  // Starts decoding the resource image on the queue, scaled down to `fit`;
  // the next imageNamed of that name takes the result, waiting for it if
  // need be.
  void preloadImage(const std::string& name, BackgroundQueue& queue, Image::Fit fit = {});
  // The "UILaunchImageName" of the "UILaunchImages" entry for the screen
  // size in portrait, "" when there is none.
  std::string launchImageName(Size screen) const;
  std::string resourcesDir() const { return dir_; }

 private:
  std::string dir_;
  ValueMap info_;
  struct Preloads {
    std::mutex mutex;
    std::map<std::string, std::shared_future<std::optional<Image>>> images;
  };
  std::shared_ptr<Preloads> preloads_ = std::make_shared<Preloads>();
};

}  // namespace platform
