#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/Result.h"
#include "platform/URL.h"
#include "platform/web/URLRequest.h"

namespace platform::web {

// Which frame a navigation or a dialog belongs to, as far as the engine can
// tell. An engine that cannot tell says Unknown, never Main.
enum class Frame { Main, Sub, Unknown, NewWindow };

// The frame that raised a dialog (never NewWindow), and the origin of the
// document it showed then. An engine that cannot tell says Unknown and no
// origin; a document without an http(s) origin of its own (about:blank,
// about:srcdoc, data:, blob:) has no origin here either, whatever it inherits.
struct FrameInfo {
  Frame frame = Frame::Unknown;
  std::optional<Origin> origin;

  bool operator==(const FrameInfo&) const = default;
};

enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavigationAction {
  URLRequest request;
  Frame targetFrame = Frame::Unknown;
  NavigationType navigationType = NavigationType::Other;
};

enum class NavigationActionPolicy { Cancel, Allow };

// A policy answer and the name of the rule that gave it, for the log and the trace.
struct Decision {
  NavigationActionPolicy policy = NavigationActionPolicy::Cancel;
  std::string rule;

  static Decision allow(std::string rule) { return {NavigationActionPolicy::Allow, std::move(rule)}; }
  static Decision cancel(std::string rule) { return {NavigationActionPolicy::Cancel, std::move(rule)}; }
  bool operator==(const Decision&) const = default;
};
using DecisionHandler = std::function<void(Decision)>;

// One main-frame load, from its start to its end.
struct Navigation {
  std::uint64_t id = 0;
};

struct WindowFeatures {};

std::string name(NavigationType t);
// "main", "sub", "unknown", "newWindow": the trace's words.
std::string name(Frame f);

}  // namespace platform::web
