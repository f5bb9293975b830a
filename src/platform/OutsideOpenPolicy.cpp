#include "platform/OutsideOpenPolicy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {
namespace {

bool isWeb(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// A setting may widen the list, but never to these: they read local files,
// run code in whatever opens them, or hand the address straight back to us.
constexpr std::array<std::string_view, 7> kNeverListed = {"file", "javascript", "data", "blob",
                                                          "about", "view-source", "merovaostan"};

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

std::optional<std::string> refusedCharacter(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return "control character";
    if (c == '\\') return "backslash";
  }
  return std::nullopt;
}

std::string printableAddress(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

OutsideOpenPolicy::OutsideOpenPolicy(const std::vector<std::string>& extraSchemes) {
  for (std::string scheme : extraSchemes) {
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!scheme.empty() && !contains(extra_, scheme)) extra_.push_back(std::move(scheme));
  }
}

std::optional<std::string> OutsideOpenPolicy::refusal(const URL& url, OutsideSchemes schemes) const {
  if (auto c = refusedCharacter(url.absoluteString())) return c;
  // A host is decoded before it is resolved, so an escaped backslash or
  // control character there is as good as a raw one.
  if (auto c = refusedCharacter(percentDecoded(url.host()))) return "escaped " + *c + " in the host";
  if (url.hasUserInfo()) return "user-info";

  const std::string& scheme = url.scheme();
  if (!isWeb(scheme)) {
    if (std::find(kNeverListed.begin(), kNeverListed.end(), scheme) != kNeverListed.end())
      return "scheme never leaves";
    const bool listed = scheme == "mailto" || scheme == "tel" || contains(extra_, scheme);
    if (!listed) return "scheme not allowed";
    if (schemes == OutsideSchemes::WebOnly) return "web addresses only";
    return std::nullopt;
  }
  if (url.host().empty()) return "web address without host";
  return std::nullopt;
}

}  // namespace platform
