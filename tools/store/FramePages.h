#pragma once
// Store pages that hold other documents, for trying what the shell trusts
// in frames: a page that embeds a web address in an iframe (as a store
// embeds an ad, a payment form or an analytics widget) or sends the main
// frame there (a partner shop's page), and a page that raises the alerts
// and visits the addresses its address names, itself or from an
// about:blank frame it makes.
#include <string_view>

#include "Router.h"

namespace merova::store {

// ?src=ADDRESS embeds it; ?go=ADDRESS sends the main frame there once loaded. http(s) only.
inline constexpr std::string_view kFramesPath = "/estore/kr/ko/protocol/frames";
// ?say=TEXT, repeated, raises each alert in order once loaded; ?visit=ADDRESS then navigates to it (any
// scheme: the app's commands too); &from=blank does both from a new about:blank frame.
inline constexpr std::string_view kAlertsPath = "/estore/kr/ko/protocol/alerts";

void addFrameRoutes(Router& router);

}  // namespace merova::store
