#include "PushService.h"

#include <nlohmann/json.hpp>

namespace merova::store {

namespace {

constexpr std::size_t kMaxIdLength = 128;

Response answer(bool success, const std::string& code, const std::string& message) {
  return jsonResponse(success ? 200 : 400, {{"success", success}, {"code", code}, {"message", message}});
}

bool usableId(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.size() <= kMaxIdLength &&
         text.find_first_not_of("0123456789abcdefABCDEF-_.:@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
             std::string::npos;
}

// The JSON object of a request, or the refusal to send back.
std::optional<nlohmann::json> bodyOf(const Request& request, Response& refusal) {
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refusal = answer(false, "E400", "the body must be a JSON object");
    return std::nullopt;
  }
  if (!usableId(body.value("deviceId", nlohmann::json()))) {
    refusal = answer(false, "E401", "deviceId is missing or unusable");
    return std::nullopt;
  }
  return body;
}

nlohmann::json toJson(const PushDevice& d) {
  auto optional = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
  return {{"token", optional(d.token)}, {"notification", d.notification}, {"message", d.message},
          {"marketing", d.marketing},    {"customer", optional(d.customer)}, {"registrations", d.registrations},
          {"flagUpdates", d.flagUpdates}};
}

}  // namespace

void PushService::addRoutes(Router& router) {
  router.add("POST", "/pushapi/v1/register", [this](const Request& request) {
    Response refusal;
    auto body = bodyOf(request, refusal);
    if (!body) return refusal;
    const auto& token = (*body)["token"];
    if (!token.is_null() && !(token.is_string() && token.get<std::string>().size() == 64 &&
                              token.get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos))
      return answer(false, "E402", "token must be 64 lower-case hex digits or null");
    PushDevice& device = devices_[(*body)["deviceId"].get<std::string>()];
    if (token.is_string()) device.token = token.get<std::string>();
    ++device.registrations;
    return answer(true, "0000", "registered");
  });

  router.add("POST", "/pushapi/v1/flags", [this](const Request& request) {
    Response refusal;
    auto body = bodyOf(request, refusal);
    if (!body) return refusal;
    for (const char* key : {"notification", "message", "marketing"})
      if (!body->contains(key) || !(*body)[key].is_boolean()) return answer(false, "E403", std::string(key) + " must be a boolean");
    auto it = devices_.find((*body)["deviceId"].get<std::string>());
    if (it == devices_.end()) return answer(false, "E404", "unknown device; register first");
    it->second.notification = (*body)["notification"];
    it->second.message = (*body)["message"];
    it->second.marketing = (*body)["marketing"];
    ++it->second.flagUpdates;
    return answer(true, "0000", "flags saved");
  });

  router.add("POST", "/pushapi/v1/customer", [this](const Request& request) {
    Response refusal;
    auto body = bodyOf(request, refusal);
    if (!body) return refusal;
    if (!usableId(body->value("customer", nlohmann::json()))) return answer(false, "E405", "customer is missing or unusable");
    auto it = devices_.find((*body)["deviceId"].get<std::string>());
    if (it == devices_.end()) return answer(false, "E404", "unknown device; register first");
    it->second.customer = (*body)["customer"].get<std::string>();
    return answer(true, "0000", "customer signed in");
  });

  router.add("GET", "/admin/push/devices", [this](const Request&) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [id, device] : devices_) out[id] = toJson(device);
    return jsonResponse(200, out);
  });
}

}  // namespace merova::store
