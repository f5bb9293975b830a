#pragma once
// Store pages that speak the shell's page protocol: a page with every
// navigation rule and URL command, the dialogs, a login page that hands a
// member over, and the end of a logout flow.

#include <string>

#include "Pages.h"
#include "Router.h"
#include "Settings.h"

namespace merova::store {

inline constexpr std::string_view kProtocolPath = "/estore/kr/ko/protocol";
// Sets the remember-me cookie, as a shop's sign-in answer does.
inline constexpr std::string_view kRememberPath = "/estore/kr/ko/member/remember";
inline constexpr std::string_view kLogoutSuccessPath = "/estore/kr/ko/member/logout/success";
// Where the pages report what a dialog answered (the request log keeps the query).
inline constexpr std::string_view kAnswerPath = "/estore/kr/ko/protocol/answer";

// `consent` answers the pages' push-consent popup: "ask", "agree" or "disagree".
std::string protocolPage(std::string_view consent = "ask");
std::string loginPage(std::string_view consent = "ask");
std::string logoutSuccessPage(std::string_view consent = "ask");

void addProtocolRoutes(Router& router, const Settings& settings);

}  // namespace merova::store
