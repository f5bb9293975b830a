#pragma once
// The first screen of every start: the launch image, and the stored splash
// artwork made sure of, before the main screen takes over.
#include <memory>
#include <optional>

#include "core/SplashArtwork.h"
#include "core/globalInfo.h"
#include "platform/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

class IntroViewController : public platform::ui::ViewController {
 public:
  IntroViewController();
  ~IntroViewController() override;

  void viewDidLoad() override;
  std::string debugName() const override { return "IntroViewController"; }

  // Seeds the stored splash, then returns the launch image for this screen.
  std::optional<platform::Image> loadingSplashImage();
  // Stores the fallback artwork for this screen when no stored splash loads.
  void setSubSplashImage();
  // Writes the image as PNG over the stored splash; false when there is
  // none or the write fails.
  bool saveSplashImage(const std::optional<platform::Image>& image);
  platform::ui::StatusBarStyle preferredStatusBarStyle() const { return platform::ui::StatusBarStyle::DarkContent; }

  std::optional<globalInfo> info;
  std::shared_ptr<platform::ui::ImageView> launchImageView;

 private:
  void continueToMain();
};
