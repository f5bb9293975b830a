/*
 * Serves the splash and version answers an app asks for at start-up, draws the splash artwork, and
 * lets tests change the answers through admin routes. Both sets of routes work on the same
 * StartupAnswers object, so an admin change shows in the next answer. The splash answer carries
 * artwork links that lead back to this store, where the picture is drawn from the version and size
 * in the link. That object must outlive the router, since the handlers keep references or pointers
 * into it.
 */
#include "StartupApis.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Http.h"

namespace merova::store {

namespace {

constexpr std::string_view kSplashPath = "/estore/kr/ko/getSplashVersion";
constexpr std::string_view kVersionPath = "/estore/kr/ko/getAppVersion";
// The same value as kMaxSettingDelayMs in Settings.h but a separate constant, so changing one does
// not move the other.
constexpr unsigned kMaxDelayMs = 120'000;

// Most significant byte first, as PNG wants: 13 becomes 00 00 00 0D.
void putBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, but the checksum covers the type and the data, so those two
// are joined first. type must have at least four characters.
void chunk(std::string& png, const char* type, const std::string& data) {
  putBig32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  putBig32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// The store's own address as the client reached it.
std::string ownBase(const Request& request) {
  // The Host value is used as received, so a port in it carries over into the links. Header names
  // are compared without regard to case.
  for (const auto& [name, value] : request.headers)
    if (name.size() == 4 && std::equal(name.begin(), name.end(), "host", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      return "https://" + value;
  return "https://127.0.0.1";
}

// A raw body replaces the fields entirely, but the status, the delay and the JSON content type
// still apply, so a test can send broken JSON labelled as JSON. The delay is just noted in the
// response here, not waited for.
Response answerWith(const CannedAnswer& answer, const nlohmann::json& fields) {
  Response r;
  r.status = answer.httpStatus;
  r.contentType = "application/json";
  r.body = answer.rawBody ? *answer.rawBody : fields.dump();
  r.delayMs = answer.delayMs;
  return r;
}

}  // namespace

// The DELETE admin routes build a new object to get these defaults back. The "code" field is part
// of the JSON body and is separate from the HTTP status.
StartupAnswers::StartupAnswers() {
  splash.fields = {{"code", 200}, {"version", 1}};
  version.fields = {{"code", 200},
                    {"version", "1.0.0"},
                    {"updateStartDate", "2020-01-01"},
                    {"storeUrl", "https://apps.apple.com/kr/app/merova/id0000000000"}};
}

// Merges a flat JSON object into the answer: keys it does not mention keep their values. Changes
// go to a copy, so a rejected key leaves the answer untouched. "httpStatus", "delayMs" and "body"
// control the answer itself and so cannot be set as fields.
std::optional<std::string> applyAnswer(CannedAnswer& answer, std::string_view body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return "body is not valid JSON";
  if (!parsed.is_object()) return "body must be a JSON object";
  CannedAnswer next = answer;
  for (const auto& [key, value] : parsed.items()) {
    if (key == "httpStatus") {
      if (!value.is_number_unsigned() || value.get<unsigned>() < 100 || value.get<unsigned>() > 599)
        return "httpStatus must be a number from 100 to 599";
      next.httpStatus = value.get<unsigned>();
    } else if (key == "delayMs") {
      if (!value.is_number_unsigned() || value.get<unsigned>() > kMaxDelayMs)
        return "delayMs must be a number from 0 to " + std::to_string(kMaxDelayMs);
      next.delayMs = value.get<unsigned>();
    } else if (key == "body") {
      // null brings the fields back into use; an empty string is still a raw body and sends an
      // empty answer.
      if (value.is_null()) next.rawBody.reset();
      else if (value.is_string()) next.rawBody = value.get<std::string>();
      else return "body must be a string or null";
    } else if (value.is_null()) {
      // null removes the field, so a test can leave it out of the answer but cannot send it as
      // null this way.
      next.fields.erase(key);
    } else {
      next.fields[key] = value;  // any type: the app must cope with wrong ones
    }
  }
  answer = std::move(next);
  return std::nullopt;
}

// The fields are grouped under "fields" here, unlike the flat object that applyAnswer takes.
nlohmann::json answerToJson(const CannedAnswer& answer) {
  return {{"httpStatus", answer.httpStatus},
          {"delayMs", answer.delayMs},
          {"body", answer.rawBody ? nlohmann::json(*answer.rawBody) : nlohmann::json(nullptr)},
          {"fields", answer.fields}};
}

// The same size and version give the same picture. Each colour part lies between 40 and 219;
// version 1 gives 137, 97 and 171, and its band has the inverse, 118, 158 and 84.
std::string splashPng(int width, int height, long long version) {
  const auto v = static_cast<std::uint32_t>(version);
  const std::uint8_t base[3] = {static_cast<std::uint8_t>(40 + (v * 97) % 180), static_cast<std::uint8_t>(40 + (v * 57) % 180),
                                static_cast<std::uint8_t>(40 + (v * 131) % 180)};
  // The band moves down a tenth of the height per version, so screenshots tell them apart.
  const int bandTop = static_cast<int>((v % 10) * height / 10), bandBottom = bandTop + height / 10;
  std::string raw;
  // One filter byte and three colour bytes per pixel in each row, so 2 by 1 pixels take 7 bytes.
  raw.reserve(static_cast<size_t>(height) * (1 + width * 3));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    const bool band = y >= bandTop && y < bandBottom;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) raw += static_cast<char>(band ? 255 - base[c] : base[c]);
  }
  // compressBound gives the worst-case size; compress2 then sets size to the bytes really written,
  // and the buffer is cut to that.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  putBig32(header, static_cast<std::uint32_t>(width));
  putBig32(header, static_cast<std::uint32_t>(height));
  // The explicit length is needed because the text contains zero bytes, where a plain string would
  // end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

void addStartupRoutes(Router& router, StartupAnswers& answers) {
  router.add("POST", kSplashPath, [&answers](const Request& request) {
    // Works on a copy, because "version" and "medias" are moved under "result" below and the
    // stored answer must keep them at the top level.
    nlohmann::json fields = answers.splash.fields;
    nlohmann::json result = nlohmann::json::object();
    const std::string base = ownBase(request);
    if (fields.contains("version")) result["version"] = fields["version"];
    // A "medias" value set by a test is sent as it is; otherwise links are generated from the
    // version.
    if (fields.contains("medias")) {
      result["medias"] = fields["medias"];
    } else {
      // Version 7 or "7" leads to /splash/7/ links. A missing version, a fraction, another type or
      // text without a leading number gives 0, while "result" still carries the value as it was
      // set.
      long long version = 0;
      if (fields.contains("version") && fields["version"].is_number_integer()) version = fields["version"].get<long long>();
      else if (fields.contains("version") && fields["version"].is_string())
        version = std::atoll(fields["version"].get<std::string>().c_str());
      nlohmann::json medias = nlohmann::json::object();
      for (const char* key : kSplashSizeKeys)
        medias[key] = base + "/splash/" + std::to_string(version) + "/" + key + ".png";
      result["medias"] = medias;
    }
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
    // "640X960.png" yields 640, 960 and ".png". tail takes up to seven characters plus the end
    // mark, so a longer ending is cut but still differs from ".png". The size limits keep the
    // uncompressed picture to about 18 MB.
    if (std::sscanf(file.c_str(), "%dX%d%7s", &w, &h, tail) != 3 || std::string(tail) != ".png" || w <= 0 || h <= 0 ||
        w > 2000 || h > 3000)
      return jsonError(404, "no such artwork");
    Response r;
    r.contentType = "image/png";
    r.body = splashPng(w, h, std::atoll(request.params.at("version").c_str()));
    return r;
  });
}

void addStartupAdminRoutes(Router& router, StartupAnswers& answers) {
  // The same three handlers are registered for both answers. They capture the pointer by value, so
  // they do not depend on the loop variables.
  for (const auto& entry : {std::pair{"/admin/splash", &answers.splash}, std::pair{"/admin/version", &answers.version}}) {
    const char* path = entry.first;
    auto* answer = entry.second;
    router.add("GET", path, [answer](const Request&) { return jsonResponse(200, answerToJson(*answer)); });
    router.add("POST", path, [answer](const Request& request) {
      // A rejected body changes nothing; an accepted one is answered with the full state after the
      // merge.
      if (auto problem = applyAnswer(*answer, request.body)) return jsonError(400, *problem);
      return jsonResponse(200, answerToJson(*answer));
    });
    router.add("DELETE", path, [answer, path = std::string(path)](const Request&) {
      const StartupAnswers fresh;
      *answer = path == "/admin/splash" ? fresh.splash : fresh.version;
      return jsonResponse(200, answerToJson(*answer));
    });
  }
}

}  // namespace merova::store
