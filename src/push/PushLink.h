#pragma once
// The pure steps of showing a received push: the state line of an arrival,
// the link a message's "확인" opens, and the text of the fallback alert.
#include <optional>
#include <string>

#include "platform/Value.h"
#include "platform/ui/ApplicationState.h"

namespace push {

// ">>>>>> <operation> - applicationState = UIApplicationState..." for a state;
// a value outside the three names UIApplicationUnknown.
std::string applicationStateLine(const std::string& operation, platform::ui::ApplicationState state);

// The message's link with "isAppConnect=Y" added to its query ("&" after an
// existing query, "?" when it has none), everything else as written: the
// query's percent-encoding stays, so an encoded "&" keeps its meaning.
// nullopt when the link is absent or not an absolute URL: it opens nothing.
std::optional<std::string> prepareLink(const std::optional<std::string>& link);

struct AlertText {
  std::optional<std::string> title, message;
  bool operator==(const AlertText&) const = default;
};

// The alert of a push whose message could not be looked up: "[Push Message]"
// over the payload's aps.alert text; an alert that is a dictionary gives its
// "title" and "body" instead.
AlertText fallbackAlert(const std::optional<platform::ValueMap>& payload);

}  // namespace push
