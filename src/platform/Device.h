#pragma once
// The device the app runs on, as the phone profile in the settings describes it.
#include <string>

#include "platform/Geometry.h"
#include "platform/Image.h"

namespace platform {

enum class Orientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

struct DeviceProfile {
  Size screen{375, 667};   // points
  EdgeInsets safeArea{20, 0, 0, 0};
  std::string osVersion = "16.0";
  Orientation orientation = Orientation::Portrait;
};

class Device {
 public:
  Device(DeviceProfile profile, std::string identifierForVendor)
      : profile_(std::move(profile)), vendorId_(std::move(identifierForVendor)) {}

  // The main screen's bounds in points, origin 0,0.
  Rect screenBounds() const { return {0, 0, profile_.screen.width, profile_.screen.height}; }
  EdgeInsets safeAreaInsets() const { return profile_.safeArea; }
  // The safe area of the screen as a rectangle.
  Rect safeAreaFrame() const;
  const std::string& systemVersion() const { return profile_.osVersion; }
  Orientation orientation() const { return profile_.orientation; }
  // Upper-case 8-4-4-4-12 UUID text, stable for one installation.
  const std::string& identifierForVendor() const { return vendorId_; }
  // Display pixels per point, once the backend knows its display; 0 before.
  double screenScale() const { return scale_; }
  void setScreenScale(double scale) { scale_ = scale > 0 ? scale : 0; }
  // The screen in display pixels, the most a picture that is only shown
  // needs; {0, 0} (no limit) while the scale is unknown.
  Image::Fit screenPixels() const;

 private:
  DeviceProfile profile_;
  std::string vendorId_;
  double scale_ = 0;
};

// A new random (version 4) UUID in upper-case canonical text.
std::string makeUuid();
bool isUuidText(const std::string& s);

}  // namespace platform

namespace platform {
// True when the process has root rights (effective user id 0).
bool processRunsAsRoot();
}  // namespace platform
