#pragma once
// Store pages that speak the shell's page protocol: a page with every
// navigation rule and URL command, the dialogs, a login page that hands a
// member over, and the end of a logout flow.

#include <string>

#include "Router.h"

namespace merova::store {

inline constexpr std::string_view kProtocolPath = "/estore/kr/ko/protocol";
inline constexpr std::string_view kLoginPath = "/estore/kr/ko/member/login";
inline constexpr std::string_view kLogoutSuccessPath = "/estore/kr/ko/member/logout/success";
// Where the pages report what a dialog answered (the request log keeps the query).
inline constexpr std::string_view kAnswerPath = "/estore/kr/ko/protocol/answer";

std::string protocolPage();
std::string loginPage();
std::string logoutSuccessPage();

void addProtocolRoutes(Router& router);

}  // namespace merova::store
