#pragma once
// The version check of every start: the store's version record against the
// installed version, and the blocking overlay when an update is forced.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/globalInfo.h"
#include "platform/Liveness.h"
#include "platform/http/HttpClient.h"
#include "platform/ui/Controls.h"

class VersionManager {
 public:
  // The one instance of the process, created on first use from any thread.
  static VersionManager& sharedInstance();
  // Drops the instance, so that the next use builds one from the current settings.
  static void resetSharedInstance();

  // Runs the whole check. The completion gets true when the main screen may
  // follow; while an update is forced it is never called. It runs on the
  // main queue, or at once on the caller's thread when no request can be made.
  void checkVersionWithCompletion(std::function<void(bool)> completion);
  // Sends the version request now, so that it travels while the splash
  // request does; its answer waits, unread and unlogged, for the check.
  // Nothing is sent when the address does not form: the check says why.
  void sendVersionRequestAhead();

  // True when installed < required (first three positions) and the start
  // date, a local day, has begun at `now`.
  static bool isForceUpdateRequiredWithLocal(const std::string& local, const std::string& remote,
                                             const std::string& forceStartDate,
                                             std::chrono::system_clock::time_point now);

  // Covers the key window with the update card; no key window, nothing shown.
  void showForceUpdateAlertWithStoreUrl(const std::optional<std::string>& storeUrl);
  // Opens the address attached to the button, then ends the process with status 0;
  // when the desktop cannot open it, the card stays and says so.
  void forceUpdateConfirmTapped(platform::ui::Button& button);

  std::optional<globalInfo> info;
  // The dimming layer while an update is forced.
  std::shared_ptr<platform::ui::View> forceUpdateOverlay;

 private:
  VersionManager();
  // Under the card's message: the store could not be opened, and its address to copy.
  void showOpenFailure(const std::string& address);
  struct Ahead;
  std::shared_ptr<Ahead> ahead_;
  platform::Liveness liveness_;
};

// The version request to this store; none when its address does not form.
std::optional<platform::http::Request> versionRequest(const globalInfo& info);

// The text with every character outside a URL query's allowed set as %XX.
std::string percentEncodedForQuery(const std::string& text);
