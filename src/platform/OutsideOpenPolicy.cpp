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

std::string lowerCased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with the separators people write between them, at least one digit;
// a '+' only in front, where it marks an international number.
bool isPhoneNumber(std::string_view text, bool spaces) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  bool digit = false;
  for (char c : text) {
    if (isDigit(c)) digit = true;
    else if (!(c == '-' || c == '.' || c == '(' || c == ')' || (spaces && c == ' '))) return false;
  }
  return digit;
}

// Host names: letters, digits and inner hyphens in dot-separated labels.
bool isDomainName(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view label = text.substr(start, dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (dot == text.size()) return true;
    start = dot + 1;
  }
}

// tel: a phone number, then at most an extension and the context a local
// number belongs to. Whatever else a dialler might read (sub-addresses,
// post-dial digits, queries) is not passed on.
std::optional<std::string> telRefusal(const URL& url) {
  if (!url.host().empty() || url.query() || url.fragment()) return "not a phone number";
  const std::string& path = url.path();
  const size_t end = std::min(path.find(';'), path.size());
  if (!isPhoneNumber(percentDecoded(path.substr(0, end)), true)) return "not a phone number";
  bool ext = false, context = false;
  for (size_t at = end; at < path.size();) {
    const size_t next = std::min(path.find(';', at + 1), path.size());
    const std::string parameter = path.substr(at + 1, next - at - 1);
    at = next;
    const size_t eq = parameter.find('=');
    if (eq == std::string::npos) return "phone parameter not allowed";
    const std::string name = lowerCased(percentDecoded(parameter.substr(0, eq)));
    const std::string value = percentDecoded(parameter.substr(eq + 1));
    if (name == "ext" && !ext && isPhoneNumber(value, false) && value.front() != '+') ext = true;
    else if (name == "phone-context" && !context && (isPhoneNumber(value, false) ? value.front() == '+' : isDomainName(value)))
      context = true;
    else return "phone parameter not allowed";
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 5> kMailFields = {"to", "cc", "bcc", "subject", "body"};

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
  for (const std::string& listed : extraSchemes) {
    std::string scheme = lowerCased(listed);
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
    if (scheme == "tel") return telRefusal(url);
    return std::nullopt;
  }
  if (url.host().empty()) return "web address without host";
  return std::nullopt;
}

std::optional<URL> OutsideOpenPolicy::handedForm(const URL& url) {
  if (url.scheme() != "mailto" || (!url.query() && !url.fragment())) return url;
  // Field names are compared decoded and case-insensitively, as mail
  // clients read them; kept fields stay exactly as written.
  const std::string& text = url.absoluteString();
  std::string kept = text.substr(0, text.find_first_of("?#"));
  char separator = '?';
  const std::string query = url.query().value_or("");
  for (size_t start = 0; start < query.size();) {
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string field = query.substr(start, end - start);
    start = end + 1;
    const std::string name = lowerCased(percentDecoded(field.substr(0, field.find('='))));
    if (std::find(kMailFields.begin(), kMailFields.end(), name) == kMailFields.end()) continue;
    kept += separator;
    kept += field;
    separator = '&';
  }
  return URL::parse(kept);
}

}  // namespace platform
