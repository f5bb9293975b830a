#pragma once
// The file that keeps the shared cookie storage's lasting cookies: one JSON
// object listing them, written whole. It comes from disk, where anything can
// be, so reading it is capped and checked field by field.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/CookieStorage.h"

namespace platform::gtk::cookie_file {

// A store keeps a few dozen cookies; a larger file is a damaged one.
inline constexpr std::size_t kMaxBytes = 1u << 20;
// Expiries are read up to 2200-01-01, in seconds since 1970: the clock
// counts nanoseconds, which end in 2262, and sites do set 9999.
inline constexpr std::int64_t kLatestExpiry = 7258118400;

struct Entry {
  http::Cookie cookie;  // with an expiry: a cookie without one is not kept
  // The site's SameSite rule as it set it: "None", "Lax", "Strict"; empty
  // when it set none.
  std::string sameSite;
};

// Entries without an expiry are left out. Text that is not UTF-8 (no site
// should send it) is written as U+FFFD.
std::string encode(const std::vector<Entry>& entries);
// nullopt: not a cookie file (over the cap, not JSON, no list of cookies).
// An entry without a name, a domain or an expiry, or with a field of the
// wrong type, is left out; the rest are read.
std::optional<std::vector<Entry>> decode(std::string_view text);

}  // namespace platform::gtk::cookie_file
