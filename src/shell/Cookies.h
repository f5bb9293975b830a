#pragma once
// The shell's cookies: the facts the store's site reads to know it runs in
// the app, installed into the web view's persistent cookie store at every
// launch, and the remember-me test of the login hand-over.
#include <functional>
#include <string>
#include <vector>

#include "core/globalInfo.h"
#include "platform/http/CookieStorage.h"

namespace shell {

// How long the shell's cookies last from their creation: 30.44 days.
inline constexpr long kCookieLifetimeSeconds = 2629743;

// The OS version as the leading number of its text, shortest decimal of the
// 32-bit float ("17.4.1" gives "17.4", "17.0" gives "17").
std::string iOSVersionText(const std::string& systemVersion);

// A cookie for the store: the host of `cookieDomain`, path and expiry from
// now. (The whole base address as a domain would match no host.)
platform::http::Cookie createCookie(const globalInfo& info, const std::string& name, const std::string& value,
                                    const std::string& path, const std::string& version);

// The five cookies, in the order they are installed.
std::vector<platform::http::Cookie> shellCookies(const globalInfo& info);

// Builds the five cookies now and, on the main queue, hands them all to the
// web view's store in order; `done` (optional) runs once it has answered
// every one.
void setCookieForIsAppConnect(const globalInfo& info, std::function<void()> done = {});

// Whether either store holds the remember-me cookie for the home address;
// answers on the main queue.
void hasRememberMeCookie(const globalInfo& info, std::function<void(bool)> answer);

}  // namespace shell
