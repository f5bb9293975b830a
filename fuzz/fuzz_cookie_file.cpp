// The cookie file comes from disk: whatever it holds, what is read back
// encodes and reads again to the same cookies.
#include <cstdint>
#include <string_view>

#include "platform/gtk/http/CookieFile.h"

namespace cookie_file = platform::gtk::cookie_file;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const auto entries = cookie_file::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) return 0;
  const auto again = cookie_file::decode(cookie_file::encode(*entries));
  if (!again || again->size() != entries->size()) __builtin_trap();
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto &a = (*entries)[i].cookie, &b = (*again)[i].cookie;
    if (a.name != b.name || a.domain != b.domain || a.path != b.path || a.expires != b.expires ||
        a.secure != b.secure || a.httpOnly != b.httpOnly || (*entries)[i].sameSite != (*again)[i].sameSite)
      __builtin_trap();
  }
  return 0;
}
