#pragma once
// Which document a frame shows, in the terms the shell trusts it by.
#include <optional>
#include <string>

#include "platform/URL.h"
#include "platform/web/Navigation.h"

namespace platform::web {

// The origin of a document at this address, as the engine serialised it:
// an http(s) address with a host gives its scheme, host and port; anything
// else (about:blank, about:srcdoc, data:, blob:, javascript:, file:, an
// address that does not parse) gives none, since such a document's real
// origin is inherited or opaque and the address does not show it.
std::optional<Origin> documentOrigin(const std::string& address);

// The dialog came from the main frame while it showed a document of the
// site's origin (scheme, host and port exact). False for a site address
// without an origin.
bool isMainDocumentOf(const FrameInfo& frame, const URL& site);

}  // namespace platform::web
