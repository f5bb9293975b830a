#pragma once
// An absolute URL parsed once (RFC 3986, liburiparser). Decisions are made
// on these parsed parts, never on substrings of the text.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Where a page comes from: scheme, host and port, the port filled in with
// the scheme's default (https 443, http 80). Two origins are the same only
// when all three are equal; nothing is looked up or canonicalised beyond
// the case rules of URL below (an IPv6 host is compared as written).
struct Origin {
  std::string scheme;
  std::string host;
  // nullopt only for schemes without a default port that name none.
  std::optional<int> port;

  bool operator==(const Origin&) const = default;
  // scheme://host[:port], the port left out when it is the scheme's default.
  std::string text() const;
};

// One name=value pair of a query, both percent-decoded. '+' stays '+': it
// means a space only in HTML form encoding, which the pages that build an
// address choose, not the address; the phone platform reads it the same way.
struct QueryItem {
  std::string name;
  // nullopt when the item has no '=' ("?flag"); "" for "?flag=".
  std::optional<std::string> value;

  bool operator==(const QueryItem&) const = default;
};

class URL {
 public:
  // Parses an absolute URL; nullopt when the text is not one (no scheme,
  // spaces, control characters, backslashes, bad escapes, a port past
  // 65535...). The text is kept as given.
  static std::optional<URL> parse(const std::string& text);

  const std::string& absoluteString() const { return text_; }
  // Lower-cased, as schemes compare case-insensitively.
  const std::string& scheme() const { return scheme_; }
  // As written, but lower-cased for http and https as browsers do; other
  // schemes keep the case, since the app's own commands are case-sensitive
  // (merovaostan://setUID). An IPv6 host keeps its brackets ("[::1]").
  // "" when there is no authority (tel:, mailto:).
  const std::string& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  // The port, or the scheme's default (443 for https, 80 for http).
  std::optional<int> effectivePort() const;
  // Exactly as written, percent escapes kept: "/a/b" for https://h/a/b,
  // "" for https://h, "0212345678" for tel:0212345678.
  const std::string& path() const { return path_; }
  // The text after '?' up to any '#'; nullopt without '?', "" for a bare '?'.
  std::optional<std::string> query() const { return query_; }
  // The query split at '&' into name=value items in order, repeats kept;
  // empty pieces ("a=1&&b=2") are skipped. Decoded bytes are not checked
  // for UTF-8 and may include NUL.
  std::vector<QueryItem> queryItems() const;
  // The text after '#', not decoded; nullopt without '#'.
  std::optional<std::string> fragment() const { return fragment_; }
  bool hasUserInfo() const { return hasUserInfo_; }

  // nullopt for addresses without a host (tel:, mailto:, javascript:,
  // data:, file:///...): such origins are opaque and match nothing.
  std::optional<Origin> origin() const;
  // Both have an origin and the origins are equal.
  bool sameOrigin(const URL& other) const;

  bool operator==(const URL& o) const { return text_ == o.text_; }

 private:
  std::string text_, scheme_, host_, path_;
  std::optional<std::string> query_, fragment_;
  std::optional<int> port_;
  bool hasUserInfo_ = false;
};

// The value of a hexadecimal digit, either case; -1 for any other character.
int hexValue(char c);

// Decodes %XX escapes; other bytes, '+' included, are kept. A '%' not
// followed by two hex digits is kept as it is.
std::string percentDecoded(const std::string& text);

}  // namespace platform
