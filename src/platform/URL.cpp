#include "platform/URL.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

std::string range(const UriTextRangeA& r) {
  if (!r.first || !r.afterLast) return {};
  return std::string(r.first, r.afterLast);
}

void lowerCase(std::string& s) {
  // tolower() is undefined for negative values other than EOF, hence the unsigned char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

std::optional<int> defaultPort(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return std::nullopt;
}

}  // namespace

std::string Origin::text() const {
  std::string o = scheme + "://" + host;
  if (port && port != defaultPort(scheme)) o += ":" + std::to_string(*port);
  return o;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes "A", while "%4" and "%zz" are copied
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<URL> URL::parse(const std::string& text) {
  UriUriA uri;
  const char* error = nullptr;
  // The whole text, so that a NUL byte is refused rather than ending it.
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error) != URI_SUCCESS) return std::nullopt;
  URL url;
  url.text_ = text;
  url.scheme_ = range(uri.scheme);
  lowerCase(url.scheme_);
  url.host_ = range(uri.hostText);
  // uriparser hands out an IP literal without its brackets.
  if (uri.hostData.ip6 || uri.hostData.ipFuture.first) url.host_ = "[" + url.host_ + "]";
  if (url.scheme_ == "http" || url.scheme_ == "https") lowerCase(url.host_);
  url.hasUserInfo_ = uri.userInfo.first != nullptr;
  const std::string port = range(uri.portText);
  bool portOk = true;
  if (!port.empty()) {
    // Five digits at most keep stoi() from overflowing; 99999 still converts and is then refused
    // by the range check.
    portOk = port.size() <= 5 && std::all_of(port.begin(), port.end(), ::isdigit);
    if (portOk) {
      url.port_ = std::stoi(port);
      portOk = *url.port_ <= 65535;
    }
  }
  if (uri.query.first) url.query_ = range(uri.query);
  if (uri.fragment.first) url.fragment_ = range(uri.fragment);
  // The ranges point into memory this may release, so every part is copied first, and both
  // outcomes below come after it.
  uriFreeUriMembersA(&uri);
  if (url.scheme_.empty() || !portOk) return std::nullopt;

  // The text parsed as an absolute URI, so the path is what lies between
  // the authority (or the scheme's colon) and the first '?' or '#': neither
  // can stand unescaped in a path, nor '/' in an authority.
  size_t start = url.scheme_.size() + 1;
  if (text.compare(start, 2, "//") == 0) start = std::min(text.find_first_of("/?#", start + 2), text.size());
  const size_t end = std::min(text.find_first_of("?#", start), text.size());
  url.path_ = text.substr(start, end - start);
  return url;
}

std::optional<int> URL::effectivePort() const {
  if (port_) return port_;
  return defaultPort(scheme_);
}

std::vector<QueryItem> URL::queryItems() const {
  std::vector<QueryItem> items;
  if (!query_) return items;
  const std::string& q = *query_;
  size_t start = 0;
  while (start <= q.size()) {
    const size_t end = std::min(q.find('&', start), q.size());
    // Splitting comes before decoding, so an escaped %26 or %3D stays inside its item. Only the
    // first '=' separates: "a=b=c" gives "a" and "b=c".
    const std::string piece = q.substr(start, end - start);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      if (eq == std::string::npos)
        items.push_back({percentDecoded(piece), std::nullopt});
      else
        items.push_back({percentDecoded(piece.substr(0, eq)), percentDecoded(piece.substr(eq + 1))});
    }
    start = end + 1;
  }
  return items;
}

std::optional<Origin> URL::origin() const {
  if (host_.empty()) return std::nullopt;
  return Origin{scheme_, host_, effectivePort()};
}

bool URL::sameOrigin(const URL& other) const {
  const auto mine = origin();
  // Without the first test two addresses lacking a host would match, as two empty optionals are
  // equal.
  return mine && mine == other.origin();
}

}  // namespace platform
