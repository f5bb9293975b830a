#pragma once
// An absolute URL parsed once (RFC 3986, liburiparser). Decisions are made
// on these parsed parts, never on substrings of the text.
#include <optional>
#include <string>

namespace platform {

class URL {
 public:
  // Parses an absolute URL; nullopt when the text is not one (no scheme,
  // spaces, bad escapes...). The text is kept as given.
  static std::optional<URL> parse(const std::string& text);

  const std::string& absoluteString() const { return text_; }
  // Lower-cased scheme, as URL schemes compare case-insensitively.
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  // The port, or the scheme's default (443 for https, 80 for http).
  std::optional<int> effectivePort() const;
  const std::string& path() const { return path_; }
  std::optional<std::string> query() const { return query_; }
  bool hasUserInfo() const { return hasUserInfo_; }

  // scheme://host[:port] with the port only when it is explicit.
  std::string origin() const;
  // Same scheme, host and effective port.
  bool sameOrigin(const URL& other) const;

  bool operator==(const URL& o) const { return text_ == o.text_; }

 private:
  std::string text_, scheme_, host_, path_;
  std::optional<std::string> query_;
  std::optional<int> port_;
  bool hasUserInfo_ = false;
};

}  // namespace platform
