#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Result.h"
#include "platform/web/URLRequest.h"

namespace platform::web {

struct FrameInfo {
  bool isMainFrame = true;
};

enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavigationAction {
  URLRequest request;
  // Absent when the navigation opens a new window.
  std::optional<FrameInfo> targetFrame;
  NavigationType navigationType = NavigationType::Other;
};

enum class NavigationActionPolicy { Cancel, Allow };
using DecisionHandler = std::function<void(NavigationActionPolicy)>;

// One main-frame load, from its start to its end.
struct Navigation {
  std::uint64_t id = 0;
};

struct WindowFeatures {};

std::string name(NavigationType t);

}  // namespace platform::web
