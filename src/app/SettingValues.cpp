/*
 * Turns setting texts into values, turns values back into text, and checks addresses. The parsers
 * that return an optional give nullopt as soon as a part does not fit, so a caller gets no partial
 * result. The functions ending in Text write the form that the matching parser reads. Those ending
 * in Error return an empty string for an acceptable value and otherwise a message that quotes it.
 * None of them keeps state between calls.
 */
#include "app/SettingValues.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/URL.h"
#include "platform/settings/Numbers.h"

namespace setting_values {

using platform::settings::numberText;

bool parseNumber(const std::string& text, double max, double& out) {
  return platform::settings::parseDecimal(text, max, out);
}

std::optional<platform::Size> parseScreen(const std::string& value) {
  const auto size = platform::settings::parseDimensions(value, 4096);
  if (!size) return std::nullopt;
  return platform::Size{size->first, size->second};
}

std::optional<platform::EdgeInsets> parseSafeArea(const std::string& value) {
  double v[4];
  std::stringstream in(value);
  std::string part;
  int n = 0;
  while (std::getline(in, part, ',')) {
    // For a part made of blanks only, the first erase empties it; the second then gets npos + 1,
    // which wraps to 0 on the empty text.
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    // The n == 4 test comes first, so a fifth part is refused before v[n++] could write past the
    // array. "44, 0, 34, 0" fills v with 44, 0, 34 and 0.
    if (n == 4 || !parseNumber(part, 1000, v[n++])) return std::nullopt;
  }
  if (n != 4) return std::nullopt;
  return platform::EdgeInsets{v[0], v[1], v[2], v[3]};
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), compared in lower case.
std::optional<std::vector<std::string>> parseSchemes(const std::string& value) {
  // An empty value gives an empty list, while an empty entry between commas, as in "a,,b", refuses
  // the whole value.
  std::vector<std::string> out;
  std::stringstream in(value);
  for (std::string s; std::getline(in, s, ',');) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    // The cast matters: std::isalpha is undefined for a negative char, which a byte above 127 can
    // be.
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
    for (char& c : s) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    out.push_back(s);
  }
  return out;
}

std::optional<std::pair<std::string, int>> parseHostPort(const std::string& value) {
  // The last colon splits, so "::1:8883" gives host "::1" and port 8883.
  const auto colon = value.rfind(':');
  double port = 0;
  // The comparison with the truncated port refuses fractions: 80.5 becomes 80 and differs.
  if (colon == std::string::npos || colon == 0 || !parseNumber(value.substr(colon + 1), 65535, port) || port < 1 ||
      port != static_cast<int>(port))
    return std::nullopt;
  // A host name or address, not an address with a scheme or a path ("mqtts://host:8883").
  const std::string host = value.substr(0, colon);
  if (host.find_first_of("/?#@ \t") != std::string::npos) return std::nullopt;
  return std::make_pair(host, static_cast<int>(port));
}

std::string withoutTrailingSlashes(std::string value) {
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

std::string screenText(const platform::Size& size) { return numberText(size.width) + "x" + numberText(size.height); }

std::string safeAreaText(const platform::EdgeInsets& insets) {
  return numberText(insets.top) + "," + numberText(insets.left) + "," + numberText(insets.bottom) + "," +
         numberText(insets.right);
}

std::string hostPortText(const std::string& host, int port) { return host + ":" + std::to_string(port); }

std::string schemesText(const std::vector<std::string>& schemes) {
  std::string out;
  for (const std::string& s : schemes) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::string baseUrlError(const std::string& value) {
  // Dropped first so that an origin written with a final slash passes the empty-path test below.
  const std::string v = withoutTrailingSlashes(value);
  auto url = platform::URL::parse(v);
  // The fragment mark is looked for in the text itself, as the parsed parts tested here do not
  // include it.
  if (!url || url->scheme() != "https" || url->host().empty() || url->hasUserInfo() || !url->path().empty() ||
      url->query() || v.find('#') != std::string::npos)
    return "must be an https origin such as https://shop.example:443, got \"" + value + "\"";
  // Port 0 would be accepted by the parser and then load nothing.
  if (url->port() && (*url->port() < 1 || *url->port() > 65535))
    return "must have a port from 1 to 65535, got \"" + value + "\"";
  return "";
}

std::string appStorePrefixError(const std::string& value) {
  auto url = platform::URL::parse(value);
  return url && url->scheme() == "https" ? "" : "must be an https address, got \"" + value + "\"";
}

std::string httpsAddressError(const std::string& value) {
  auto url = platform::URL::parse(value);
  return url && url->scheme() == "https" && !url->host().empty() && !url->hasUserInfo()
             ? ""
             : "must be an https address, got \"" + value + "\"";
}

std::string issuerError(const std::string& value) {
  auto url = platform::URL::parse(value);
  return url && url->scheme() == "https" && !url->host().empty() && !url->hasUserInfo() && !url->query() &&
                 value.find('#') == std::string::npos
             ? ""
             : "must be an https address without query, such as https://appleid.apple.com, got \"" + value + "\"";
}

std::string positiveSecondsError(const std::string& value) {
  double seconds = 0;
  // Zero parses but is refused here, and 600 is the ceiling handed to parseNumber().
  return parseNumber(value, 600, seconds) && seconds > 0 ? ""
                                                         : "must be a number of seconds above 0, got \"" + value + "\"";
}

std::string absoluteAddressError(const std::string& value) {
  auto url = platform::URL::parse(value);
  return url && !url->scheme().empty() ? "" : "must be an absolute address, got \"" + value + "\"";
}

}  // namespace setting_values
