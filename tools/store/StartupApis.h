#pragma once
// The store's start-up APIs (splash information, app version), the splash
// artwork they announce, and the admin endpoints that set their answers.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "Router.h"

namespace merova::store {

// How one start-up API answers.
struct CannedAnswer {
  unsigned httpStatus = 200;
  unsigned delayMs = 0;
  // A literal body in place of the JSON fields: garbage, truncation, anything.
  std::optional<std::string> rawBody;
  nlohmann::json fields = nlohmann::json::object();
  // A Set-Cookie header to answer with, as stores' load balancers send.
  std::optional<std::string> setCookie;
};

struct StartupAnswers {
  StartupAnswers();
  CannedAnswer splash;   // "code", "version"; "medias" is made from the version unless set
  CannedAnswer version;  // "code", "version", "updateStartDate", "storeUrl"
};

// The size keys the artwork comes in.
inline constexpr const char* kSplashSizeKeys[] = {"640X960",   "640X1136",  "750X1334", "1242X2208",
                                                  "1440X2560", "1125X2436", "1242X2688"};

// Applies an admin body: "httpStatus", "delayMs", "body" (text or null) and
// answer fields (null removes one). All or nothing; the error when refused.
std::optional<std::string> applyAnswer(CannedAnswer& answer, std::string_view body);
nlohmann::json answerToJson(const CannedAnswer& answer);

void addStartupRoutes(Router& router, StartupAnswers& answers);
void addStartupAdminRoutes(Router& router, StartupAnswers& answers);

}  // namespace merova::store
