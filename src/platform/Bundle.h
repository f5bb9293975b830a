#pragma once
// The application's bundle: its information property list and resource images.
#include <optional>
#include <string>

#include "platform/Image.h"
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
  std::string resourcesDir() const { return dir_; }

 private:
  std::string dir_;
  ValueMap info_;
};

}  // namespace platform
