#pragma once
// The app's setting values that are more than text: how each is read, and
// why one is refused. Used by the settings' declarations (AppSettings.cpp).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Geometry.h"

namespace setting_values {

// A plain decimal number from 0 to max, at most 12 characters.
bool parseNumber(const std::string& text, double max, double& out);
// "375x667": both sides from 1 to 4096 points.
std::optional<platform::Size> parseScreen(const std::string& value);
// "20,0,0,0": top, left, bottom, right, each from 0 to 1000 points.
std::optional<platform::EdgeInsets> parseSafeArea(const std::string& value);
// Comma-separated URL schemes (RFC 3986), in lower case; "" is none.
std::optional<std::vector<std::string>> parseSchemes(const std::string& value);
// "127.0.0.1:8883": a host (no scheme, no path) and a port from 1 to 65535.
std::optional<std::pair<std::string, int>> parseHostPort(const std::string& value);
std::string withoutTrailingSlashes(std::string value);

// The text of a default, as the parsers above read it: "375x667",
// "20,0,0,0", "127.0.0.1:8883", "a,b".
std::string screenText(const platform::Size& size);
std::string safeAreaText(const platform::EdgeInsets& insets);
std::string hostPortText(const std::string& host, int port);
std::string schemesText(const std::vector<std::string>& schemes);

// The store's base address: an https origin; a trailing slash is dropped later.
std::string baseUrlError(const std::string& value);
// Any https address.
std::string appStorePrefixError(const std::string& value);
// An https address with a host and no user-info.
std::string httpsAddressError(const std::string& value);
// The sign-in provider's issuer: an https address without query or fragment.
std::string issuerError(const std::string& value);
// A number of seconds above 0, at most 600.
std::string positiveSecondsError(const std::string& value);
std::string absoluteAddressError(const std::string& value);

}  // namespace setting_values
