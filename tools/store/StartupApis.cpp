/*
 * Answers the store's start-up calls and draws the artwork they point to, working from two canned
 * answers that admin calls can read, change and reset. The start-up handlers read the canned
 * answer when a request comes in, so a change counts from the next request on. They keep a
 * reference or pointer into the caller's StartupAnswers, which must outlive the router. A delay is
 * only noted in the Response here; the server does the waiting.
 */
#include "StartupApis.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Http.h"
#include "SplashArtwork.h"

namespace merova::store {

namespace {

constexpr std::string_view kSplashPath = "/estore/kr/ko/getSplashVersion";
constexpr std::string_view kVersionPath = "/estore/kr/ko/getAppVersion";
constexpr unsigned kMaxDelayMs = 120'000;

// The store's own address as the client reached it.
std::string ownBase(const Request& request) {
  // The length test must come first: std::equal reads as many characters of "host" as the name
  // has, so a longer name would run past the literal.
  for (const auto& [name, value] : request.headers)
    if (name.size() == 4 && std::equal(name.begin(), name.end(), "host", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      return "https://" + value;
  return "https://127.0.0.1";
}

Response answerWith(const CannedAnswer& answer, const nlohmann::json& fields) {
  Response r;
  r.status = answer.httpStatus;
  r.contentType = "application/json";
  r.body = answer.rawBody ? *answer.rawBody : fields.dump();
  r.delayMs = answer.delayMs;
  if (answer.setCookie) r.headers.emplace_back("Set-Cookie", *answer.setCookie);
  return r;
}

}  // namespace

// These defaults are also what a DELETE on the admin paths restores.
StartupAnswers::StartupAnswers() {
  splash.fields = {{"code", 200}, {"version", 1}};
  version.fields = {{"code", 200},
                    {"version", "1.0.0"},
                    {"updateStartDate", "2020-01-01"},
                    {"storeUrl", "https://apps.apple.com/kr/app/merova/id0000000000"}};
}

// Changes are gathered in a copy that replaces the answer only at the end. With {"delayMs": 500,
// "httpStatus": 99} the copy takes the delay, then 99 refuses the whole body and the old delay
// stays. Keys not named keep their values.
std::optional<std::string> applyAnswer(CannedAnswer& answer, std::string_view body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return "body is not valid JSON";
  if (!parsed.is_object()) return "body must be a JSON object";
  CannedAnswer next = answer;
  for (const auto& [key, value] : parsed.items()) {
    if (key == "httpStatus") {
      // The type test guards the get calls, which throw for text; -1 and 200.5 fail it too.
      if (!value.is_number_unsigned() || value.get<unsigned>() < 100 || value.get<unsigned>() > 599)
        return "httpStatus must be a number from 100 to 599";
      next.httpStatus = value.get<unsigned>();
    } else if (key == "delayMs") {
      if (!value.is_number_unsigned() || value.get<unsigned>() > kMaxDelayMs)
        return "delayMs must be a number from 0 to " + std::to_string(kMaxDelayMs);
      next.delayMs = value.get<unsigned>();
    } else if (key == "body") {
      if (value.is_null()) next.rawBody.reset();
      else if (value.is_string()) next.rawBody = value.get<std::string>();
      else return "body must be a string or null";
    } else if (key == "setCookie") {
      if (value.is_null()) next.setCookie.reset();
      else if (value.is_string() && !value.get<std::string>().empty() &&
               value.get<std::string>().find_first_of("\r\n") == std::string::npos)
        next.setCookie = value.get<std::string>();
      else return "setCookie must be one header line or null";
    } else if (value.is_null()) {
      next.fields.erase(key);
    } else {
      next.fields[key] = value;  // any type: the app must cope with wrong ones
    }
  }
  answer = std::move(next);
  return std::nullopt;
}

// The answer fields are nested under "fields" here, while applyAnswer takes them at the top level,
// so this output does not serve as its input.
nlohmann::json answerToJson(const CannedAnswer& answer) {
  return {{"httpStatus", answer.httpStatus},
          {"delayMs", answer.delayMs},
          {"body", answer.rawBody ? nlohmann::json(*answer.rawBody) : nlohmann::json(nullptr)},
          {"fields", answer.fields},
          {"setCookie", answer.setCookie ? nlohmann::json(*answer.setCookie) : nlohmann::json(nullptr)}};
}

void addStartupRoutes(Router& router, StartupAnswers& answers) {
  router.add("POST", kSplashPath, [&answers](const Request& request) {
    nlohmann::json fields = answers.splash.fields;
    nlohmann::json result = nlohmann::json::object();
    const std::string base = ownBase(request);
    if (fields.contains("version")) result["version"] = fields["version"];
    if (fields.contains("medias")) {
      result["medias"] = fields["medias"];
    } else {
      long long version = 0;
      // The links need a whole number: 7 and "7" both lead to /splash/7/, a missing version or
      // another type to /splash/0/. The announced version keeps its own type.
      if (fields.contains("version") && fields["version"].is_number_integer()) version = fields["version"].get<long long>();
      else if (fields.contains("version") && fields["version"].is_string())
        version = std::atoll(fields["version"].get<std::string>().c_str());
      nlohmann::json medias = nlohmann::json::object();
      for (const char* key : kSplashSizeKeys)
        medias[key] = base + "/splash/" + std::to_string(version) + "/" + key + ".png";
      result["medias"] = medias;
    }
    // Both now live under "result"; what is left, such as "code", stays at the top level.
    fields.erase("version");
    fields.erase("medias");
    fields["result"] = result;
    return answerWith(answers.splash, fields);
  });
  router.add("GET", kVersionPath, [&answers](const Request&) { return answerWith(answers.version, answers.version.fields); });
  // Artwork for any version and size key: /splash/<version>/<width>X<height>.png
  router.add("GET", "/splash/{version}/{file}", [](const Request& request) {
    const std::string& file = request.params.at("file");
    int w = 0, h = 0;
    char tail[8] = {};
    // "640X960.png" fills all three: 640, 960 and ".png". "640x960.png" stops at the small x and
    // "640X960.pngx" fails on the tail. Sizes outside kSplashSizeKeys are drawn too, up to 2000 by
    // 3000.
    if (std::sscanf(file.c_str(), "%dX%d%7s", &w, &h, tail) != 3 || std::string(tail) != ".png" || w <= 0 || h <= 0 ||
        w > 2000 || h > 3000)
      return jsonError(404, "no such artwork");
    std::string why;
    auto png = splashPng(w, h, std::atoll(request.params.at("version").c_str()), &why);
    if (!png) return jsonError(500, "the artwork could not be drawn: " + why);
    Response r;
    r.contentType = "image/png";
    r.body = std::move(*png);
    return r;
  });
}

void addStartupAdminRoutes(Router& router, StartupAnswers& answers) {
  for (const auto& entry : {std::pair{"/admin/splash", &answers.splash}, std::pair{"/admin/version", &answers.version}}) {
    const char* path = entry.first;
    auto* answer = entry.second;
    router.add("GET", path, [answer](const Request&) { return jsonResponse(200, answerToJson(*answer)); });
    router.add("POST", path, [answer](const Request& request) {
      if (auto problem = applyAnswer(*answer, request.body)) return jsonError(400, *problem);
      return jsonResponse(200, answerToJson(*answer));
    });
    // The path is kept as a std::string so that the comparison below is of text, not of two char
    // pointers.
    router.add("DELETE", path, [answer, path = std::string(path)](const Request&) {
      const StartupAnswers fresh;
      *answer = path == "/admin/splash" ? fresh.splash : fresh.version;
      return jsonResponse(200, answerToJson(*answer));
    });
  }
}

}  // namespace merova::store
