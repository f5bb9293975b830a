// Frame addresses come from the web process; the shell trusts a dialog by the origin read from one.
#include <cstdint>
#include <string>

#include "platform/web/FrameOrigin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto origin = platform::web::documentOrigin(text);
  if (!origin) return 0;
  // Only web documents have an origin here, and one names a host and a port.
  if ((origin->scheme != "http" && origin->scheme != "https") || origin->host.empty() || !origin->port)
    __builtin_trap();
  // Written out and read back, the origin is the same, and it is the main
  // document of a site at that address exactly.
  const std::string written = origin->text();
  if (platform::web::documentOrigin(written) != origin) __builtin_trap();
  const auto site = platform::URL::parse(written);
  using platform::web::Frame;
  if (!site || !platform::web::isMainDocumentOf({Frame::Main, origin}, *site) ||
      platform::web::isMainDocumentOf({Frame::Sub, origin}, *site) ||
      platform::web::isMainDocumentOf({Frame::Main, std::nullopt}, *site))
    __builtin_trap();
  return 0;
}
