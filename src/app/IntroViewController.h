#pragma once
// The first screen of every start: the launch image, the stored splash
// artwork made sure of and refreshed from the store, then the version check
// before the main screen takes over.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/SplashArtwork.h"
#include "core/globalInfo.h"
#include "platform/Image.h"
#include "platform/Liveness.h"
#include "platform/http/HttpClient.h"
#include "platform/ui/ActivityIndicatorView.h"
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
  // Asks the store for splash information; its answer leads on to the version check.
  void requestSplahInfo();
  // The answer of the splash-information request, whatever its outcome.
  void splashInfoAnswered(const platform::Result<platform::http::Response>& answer);
  // True when the announced version is above the stored one; records it and
  // flushes the defaults before answering.
  bool isNewSplashVersion(const nlohmann::json* version);
  // Picks the address for this screen from "medias" and stores that image;
  // `done` runs on the main queue once the file is written or the download
  // has failed (at once when there is nothing to download).
  void requestSplashImage(const nlohmann::json* medias, std::function<void()> done);
  // Downloads off the main queue (https only, size capped, must decode) and
  // writes the file; `done(written)` runs on the main queue.
  void saveSplashImageForUrl(const std::string& address, std::function<void(bool)> done);
  // Writes the image as PNG over the stored splash; false when there is
  // none or the write fails.
  bool saveSplashImage(const std::optional<platform::Image>& image);
  platform::ui::StatusBarStyle preferredStatusBarStyle() const { return platform::ui::StatusBarStyle::DarkContent; }

  // A start still without the store's answer this long after the launch image
  // came shows a spinner on it, so a slow store does not look like a frozen app.
  static constexpr platform::Duration kWaitingIndicatorDelay{2000};
  // The start has its answer (the main screen follows, or an update is forced): no spinner any more.
  void startAnswered();

  std::optional<globalInfo> info;
  std::shared_ptr<platform::ui::ImageView> launchImageView;
  // Shown once kWaitingIndicatorDelay has passed without an answer; null before.
  std::shared_ptr<platform::ui::ActivityIndicatorView> waitingIndicator;

 private:
  void showWaitingIndicator();
  bool answered_ = false;
  void checkVersion();
  platform::Liveness liveness_;
};

// The splash-information request to this store; none when its address does not form.
std::optional<platform::http::Request> splashInfoRequest(const globalInfo& info);

// The "medias" address for a screen height, by the size-key rules; "" when
// neither the candidate nor the default is a usable text. Logs the choice.
std::string splashImageAddress(const nlohmann::json& medias, double screenHeight);
