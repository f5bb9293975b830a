/*
 * Reduces addresses to http(s) origins and matches main frames against a site.
 */
#include "platform/web/FrameOrigin.h"

namespace platform::web {

std::optional<Origin> documentOrigin(const std::string& address) {
  auto url = URL::parse(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  return url->origin();
}

bool isMainDocumentOf(const FrameInfo& frame, const URL& site) {
  const auto store = site.origin();
  // Without the `store` test, two missing origins would compare equal and match.
  return frame.frame == Frame::Main && store && frame.origin == store;
}

}  // namespace platform::web
