/*
 * Keeps devices, sent messages, read reports and registered push ids in memory and serves the push
 * routes over them. A register request creates a device's entry; the flags, customer and read
 * routes refuse an id that has none. A send picks tokens from those entries, builds one payload
 * for them all, hands it to the broker callback token by token and then appends the message to the
 * list that the look-up route reads. The route handlers hold `this`, so the service must outlive
 * the router and stay at the same address.
 */
#include "PushService.h"

#include "PushAdminPage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace merova::store {

namespace {

// Bounds customer ids as well as device ids, since usableId checks both; exactly 128 characters
// still pass.
constexpr std::size_t kMaxIdLength = 128;
// These count UTF-8 bytes, not characters: a Hangul syllable takes three, so a title holds at most
// 85 of them. Texts within these limits can still make too large a payload, because JSON escaping
// lengthens them: 2048 quotation marks become 4096 bytes. That is why send measures the finished
// payload too.
constexpr std::size_t kMaxTitleBytes = 256, kMaxBodyBytes = 2048, kMaxLinkBytes = 2048;
// What a device accepts from the broker.
constexpr std::size_t kMaxPayloadBytes = 4096;

// Knows only 200 and 400; handlers that need another status build the same three fields themselves
// with jsonResponse.
Response answer(bool success, const std::string& code, const std::string& message) {
  return jsonResponse(success ? 200 : 400, {{"success", success}, {"code", code}, {"message", message}});
}

// The type test must come first, because get_ref throws on a value that is not a string. A space,
// a slash or any non-ASCII byte makes the id unusable.
bool usableId(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.size() <= kMaxIdLength &&
         text.find_first_not_of("0123456789abcdefABCDEF-_.:@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
             std::string::npos;
}

// The JSON object of a request, or the refusal to send back.
std::optional<nlohmann::json> bodyOf(const Request& request, Response& refusal) {
  // With exceptions turned off, malformed text gives a discarded value instead of a throw. The
  // object test below also protects value(), which throws on anything but an object.
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refusal = answer(false, "E400", "the body must be a JSON object");
    return std::nullopt;
  }
  // A missing key reads as null, which usableId refuses. Callers that get a body back may
  // therefore read deviceId as a string without checking again.
  if (!usableId(body.value("deviceId", nlohmann::json()))) {
    refusal = answer(false, "E401", "deviceId is missing or unusable");
    return std::nullopt;
  }
  return body;
}

nlohmann::json toJson(const PushDevice& d) {
  // An absent value becomes JSON null, so the key is there for every device.
  auto optional = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
  return {{"token", optional(d.token)}, {"notification", d.notification}, {"message", d.message},
          {"marketing", d.marketing},    {"customer", optional(d.customer)}, {"registrations", d.registrations},
          {"flagUpdates", d.flagUpdates}};
}

// Leaves sentAtMs out; in a send's answer it shows only inside the payload.
nlohmann::json toJson(const PushMessage& m) {
  return {{"id", m.id}, {"title", m.title}, {"body", m.body}, {"link", m.link}, {"tokens", m.tokens}};
}

// A text field of the send request: absent is "", anything but a string or too long is refused.
bool textField(const nlohmann::json& body, const char* key, std::size_t maxBytes, std::string& out) {
  // `out` is left untouched here, so "" relies on the caller passing an empty string. A key that
  // is present with null is not absent: it fails the string test below.
  if (!body.contains(key)) return true;
  const auto& value = body[key];
  if (!value.is_string() || value.get_ref<const std::string&>().size() > maxBytes) return false;
  out = value.get<std::string>();
  return true;
}

// A message id as the path names it: decimal digits only, above 0.
std::optional<std::int64_t> messageIdOf(const std::string& text) {
  // Eighteen digits at most keep the value under the 64-bit limit of about 9.2e18, so from_chars
  // cannot overflow and its result needs no check.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  std::int64_t id = 0;
  std::from_chars(text.data(), text.data() + text.size(), id);
  // "0" and "000" pass the digit test and stop here; the look-up subtracts 1 to get an index, so 0
  // must not get through. "007" is accepted as 7.
  if (id <= 0) return std::nullopt;
  return id;
}

}  // namespace

std::string pushTopic(const std::string& token) { return "merova/push/" + token; }

// The link is not part of the payload; a client gets it by looking the message up under "i". The
// caller must have set id and sentAtMs first.
std::string phonePayload(const PushMessage& message) {
  const nlohmann::json alert =
      message.title.empty() ? nlohmann::json(message.body) : nlohmann::json{{"title", message.title}, {"body", message.body}};
  const nlohmann::json payload = {{"aps", {{"alert", alert}, {"badge", 1}, {"sound", "default"}}}, {"i", message.id},
                                 {"sentAt", message.sentAtMs}};
  // dump throws on invalid UTF-8 by default; with `replace` the bad bytes become U+FFFD and the
  // payload is still made.
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs all its checks before the first publish, so a refused request sends nothing, stores nothing
// and uses up no id. Once publishing has begun the message is stored even when some tokens fail.
Response PushService::send(const Request& request) {
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return jsonError(400, "the body must be a JSON object");
  PushMessage message;
  if (!textField(body, "title", kMaxTitleBytes, message.title) || !textField(body, "body", kMaxBodyBytes, message.body) ||
      !textField(body, "link", kMaxLinkBytes, message.link))
    return jsonError(400, "title, body and link must be texts of at most 256, 2048 and 2048 bytes");
  // Only a literal true selects all devices. With false, or a value of another type, "all" counts
  // as not given, so {"all": false, "token": ...} still names one target.
  const bool all = body.value("all", nlohmann::json()).is_boolean() && body["all"].get<bool>();
  // deviceId and token count by presence alone, whatever their value. "all": true beside a token
  // makes 2 and an empty object makes 0; both are refused.
  const int targets = int{all} + int{body.contains("deviceId")} + int{body.contains("token")};
  if (targets != 1) return jsonError(400, "name exactly one of deviceId, token or all: true");

  if (all) {
    // Only the notification flag is consulted, not message or marketing. When no device qualifies
    // the list stays empty, and the message is still stored and answered with 200.
    for (const auto& [id, device] : devices_)
      if (device.notification && device.token) message.tokens.push_back(*device.token);
  } else if (body.contains("deviceId")) {
    if (!usableId(body["deviceId"])) return jsonError(400, "deviceId is unusable");
    // A device named by id or token gets the message whatever its notification flag says; that
    // flag only filters a send to all.
    auto it = devices_.find(body["deviceId"].get<std::string>());
    if (it == devices_.end()) return jsonError(404, "unknown device");
    if (!it->second.token) return jsonError(409, "that device registered without a token");
    message.tokens.push_back(*it->second.token);
  } else {
    const auto& token = body["token"];
    // The string test guards the get inside the lambda, which would throw on another type. A
    // device without a token equals no string, so it cannot match. Only a token that register
    // accepted gets past this point and into a topic name.
    const bool known = token.is_string() && std::any_of(devices_.begin(), devices_.end(), [&](const auto& entry) {
                         return entry.second.token == token.get<std::string>();
                       });
    if (!known) return jsonError(404, "no registered device has that token");
    message.tokens.push_back(token.get<std::string>());
  }
  // Checked after the target, so a wrong target is reported even when no broker is connected.
  if (!publish_) return jsonError(503, "the store runs without a broker (start it with --broker-port)");

  // An id is the message's position plus 1: with two stored, the next gets 3 and lands at index 2.
  // The look-up relies on this, so messages_ may only grow at its end.
  message.id = static_cast<std::int64_t>(messages_.size()) + 1;
  message.sentAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const std::string payload = phonePayload(message);
  if (payload.size() > kMaxPayloadBytes) return jsonError(400, "the push would exceed 4096 bytes; shorten it");
  nlohmann::json failed = nlohmann::json::array();
  // A failed token is noted and the loop goes on, so one failure does not keep the message from
  // the others.
  for (const std::string& token : message.tokens)
    if (!publish_(pushTopic(token), payload)) failed.push_back(token);
  messages_.push_back(message);
  nlohmann::json out = toJson(message);
  // Parsed back so that the answer shows the payload as an object rather than as an escaped
  // string.
  out["payload"] = nlohmann::json::parse(payload);
  out["failed"] = failed;
  // One failed token is enough for 502, although the message is stored and the other tokens were
  // served. Repeating the request makes a new message with a new id and publishes to all its
  // targets again.
  return jsonResponse(failed.empty() ? 200 : 502, out);
}

// Handlers read publish_ and createAccount_ when a request arrives, so setPublisher and
// setAccounts may be called after this.
void PushService::addRoutes(Router& router) {
  // A device's own account at the broker. Its secret goes to the broker alone and is never
  // logged or kept here; a push id that has an account keeps it, so a push id alone takes nothing over.
  router.add("POST", "/pushapi/v1/broker-credential", [this](const Request& request) {
    // Parsed here and not through bodyOf, which would demand a deviceId that this request does not
    // carry.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return answer(false, "E400", "the body must be a JSON object");
    auto hex64 = [&](const char* key) {
      const nlohmann::json value = body.value(key, nlohmann::json());
      return value.is_string() && value.get_ref<const std::string&>().size() == 64 &&
             value.get_ref<const std::string&>().find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    if (!hex64("pushId") || !hex64("secret"))
      return answer(false, "E408", "pushId and secret must be 64 lower-case hex digits each");
    if (!createAccount_)
      return jsonResponse(503, {{"success", false}, {"code", "E503"}, {"message", "the store runs without a broker"}});
    const std::string pushId = body["pushId"].get<std::string>();
    const std::string outcome = createAccount_(pushId, body["secret"].get<std::string>());
    // The callback's text decides the status: "exists" gives 409, any other non-empty text is the
    // reason put into a 502, and only "" goes on to record the push id.
    if (outcome == "exists")
      return jsonResponse(409, {{"success", false}, {"code", "E409"}, {"message", "that push id has a credential already"}});
    if (!outcome.empty())
      return jsonResponse(502, {{"success", false}, {"code", "E502"}, {"message", "the broker did not take it: " + outcome}});
    credentials_.push_back(pushId);
    return answer(true, "0000", "credential registered");
  });

  router.add("POST", "/pushapi/v1/register", [this](const Request& request) {
    Response refusal;
    auto body = bodyOf(request, refusal);
    if (!body) return refusal;
    // On a non-const object [] inserts null for a missing key, so leaving the token out and
    // sending null mean the same.
    const auto& token = (*body)["token"];
    if (!token.is_null() && !(token.is_string() && token.get<std::string>().size() == 64 &&
                              token.get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos))
      return answer(false, "E402", "token must be 64 lower-case hex digits or null");
    // Creates the entry with its default flags the first time and finds it again later, so
    // registering anew keeps flags and customer. It comes after the token check so that a refused
    // request leaves no entry behind.
    PushDevice& device = devices_[(*body)["deviceId"].get<std::string>()];
    // A null token does not erase an earlier one: registering with a token and then with null
    // keeps the token and counts 2 registrations.
    if (token.is_string()) device.token = token.get<std::string>();
    ++device.registrations;
    return answer(true, "0000", "registered");
  });

  router.add("POST", "/pushapi/v1/flags", [this](const Request& request) {
    Response refusal;
    auto body = bodyOf(request, refusal);
    if (!body) return refusal;
    // All three flags are checked before one is written, so a refusal leaves the device as it was;
    // the conversions to bool below depend on this check.
    for (const char* key : {"notification", "message", "marketing"})
      if (!body->contains(key) || !(*body)[key].is_boolean()) return answer(false, "E403", std::string(key) + " must be a boolean");
    // find, not [], because [] would create the unknown device.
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
    // A later sign-in replaces the earlier customer.
    it->second.customer = (*body)["customer"].get<std::string>();
    return answer(true, "0000", "customer signed in");
  });

  router.add("GET", "/pushapi/v1/messages/{id}", [this](const Request& request) {
    const auto id = messageIdOf(request.params.at("id"));
    // With 3 messages stored, id 3 reads index 2 and id 4 gets the same 404 as a malformed id.
    if (!id || *id > static_cast<std::int64_t>(messages_.size()))
      return jsonResponse(404, {{"success", false}, {"code", "E406"}, {"message", "no such message"}});
    const PushMessage& m = messages_[static_cast<std::size_t>(*id - 1)];
    return jsonResponse(200, {{"success", true},
                              {"code", "0000"},
                              {"message", "found"},
                              {"data", {{"id", m.id}, {"title", m.title}, {"body", m.body}, {"link", m.link}}}});
  });

  router.add("POST", "/pushapi/v1/read", [this](const Request& request) {
    Response refusal;
    auto body = bodyOf(request, refusal);
    if (!body) return refusal;
    const nlohmann::json id = body->value("messageId", nlohmann::json());
    // A number written as 1.0 is a float to the parser and is refused.
    if (!id.is_null() && !(id.is_number_integer() && id.get<std::int64_t>() > 0))
      return answer(false, "E407", "messageId must be a positive integer or null");
    const std::string deviceId = (*body)["deviceId"].get<std::string>();
    if (!devices_.count(deviceId)) return answer(false, "E404", "unknown device; register first");
    // The id is not compared with the stored messages, and each report adds an entry, so reading
    // the same message twice is listed twice.
    reads_.push_back({deviceId, id.is_null() ? std::nullopt : std::optional<std::int64_t>(id.get<std::int64_t>())});
    return answer(true, "0000", "read recorded");
  });

  router.add("POST", "/admin/push/send", [this](const Request& request) { return send(request); });

  router.add("GET", "/admin/push/messages", [this](const Request&) {
    // Starts as an array so that an empty list is sent as [] and not as null.
    nlohmann::json out = nlohmann::json::array();
    for (const PushMessage& m : messages_) out.push_back(toJson(m));
    return jsonResponse(200, out);
  });

  router.add("GET", "/admin/push/reads", [this](const Request&) {
    nlohmann::json out = nlohmann::json::array();
    for (const ReadReport& r : reads_)
      out.push_back({{"deviceId", r.deviceId}, {"messageId", r.messageId ? nlohmann::json(*r.messageId) : nlohmann::json()}});
    return jsonResponse(200, out);
  });

  router.add("GET", "/admin/push", [](const Request&) { return htmlResponse(200, std::string(pushAdminPage())); });

  router.add("GET", "/admin/push/credentials", [this](const Request&) { return jsonResponse(200, credentials_); });

  router.add("GET", "/admin/push/devices", [this](const Request&) {
    // Keyed by device id; with no devices the answer is {} and not null.
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [id, device] : devices_) out[id] = toJson(device);
    return jsonResponse(200, out);
  });
}

}  // namespace merova::store
