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

}  // namespace

std::optional<URL> URL::parse(const std::string& text) {
  UriUriA uri;
  const char* error = nullptr;
  if (uriParseSingleUriA(&uri, text.c_str(), &error) != URI_SUCCESS) return std::nullopt;
  URL url;
  url.text_ = text;
  url.scheme_ = range(uri.scheme);
  std::transform(url.scheme_.begin(), url.scheme_.end(), url.scheme_.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  url.host_ = range(uri.hostText);
  url.hasUserInfo_ = uri.userInfo.first != nullptr;
  const std::string port = range(uri.portText);
  bool portOk = true;
  if (!port.empty()) {
    portOk = port.size() <= 5 && std::all_of(port.begin(), port.end(), ::isdigit);
    if (portOk) {
      url.port_ = std::stoi(port);
      portOk = *url.port_ <= 65535;
    }
  }
  if (uri.query.first) url.query_ = range(uri.query);
  // The path as it stands in the text, from the first segment on.
  std::string path;
  for (UriPathSegmentA* s = uri.pathHead; s; s = s->next) path += "/" + range(s->text);
  if (path.empty() && uri.absolutePath) path = "/";
  url.path_ = path;
  uriFreeUriMembersA(&uri);
  if (url.scheme_.empty() || !portOk) return std::nullopt;
  return url;
}

std::optional<int> URL::effectivePort() const {
  if (port_) return port_;
  if (scheme_ == "https") return 443;
  if (scheme_ == "http") return 80;
  return std::nullopt;
}

std::string URL::origin() const {
  std::string o = scheme_ + "://" + host_;
  if (port_) o += ":" + std::to_string(*port_);
  return o;
}

bool URL::sameOrigin(const URL& other) const {
  return scheme_ == other.scheme_ && host_ == other.host_ && effectivePort() == other.effectivePort();
}

}  // namespace platform
