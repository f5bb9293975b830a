/*
 * Turns cookie entries into JSON text and back, touching no disk itself. Writing trusts its
 * entries and drops those without an expiry. Reading trusts nothing: the whole text must parse
 * within the caps and hold a list, then each item passes the field checks alone, so one bad item
 * costs only itself.
 */
#include "platform/gtk/http/CookieFile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/CappedJson.h"

namespace platform::gtk::cookie_file {
namespace {

constexpr int kMaxDepth = 4;  // {"cookies": [{...}]}

const std::string* text(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Three outcomes: a missing key is false, a boolean is its value, and nullopt means the wrong
// type, so callers must test the optional before the value.
std::optional<bool> flag(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return false;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<Entry> entryOf(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  const std::string *name = text(j, "name"), *value = text(j, "value"), *domain = text(j, "domain"),
                    *path = text(j, "path"), *sameSite = text(j, "sameSite");
  const auto expires = j.find("expires");
  const auto secure = flag(j, "secure"), httpOnly = flag(j, "httpOnly");
  // `!secure` and `!httpOnly` ask whether the flag was readable, not whether it is false. An
  // unsigned expiry too big for int64 turns negative in the conversion and fails the last test.
  if (!name || name->empty() || !value || !domain || domain->empty() || (j.contains("path") && !path) ||
      (j.contains("sameSite") && !sameSite) || expires == j.end() || !expires->is_number_integer() || !secure ||
      !httpOnly || expires->get<std::int64_t>() < 0)
    return std::nullopt;
  Entry e;
  e.cookie.name = *name;
  e.cookie.value = *value;
  e.cookie.domain = *domain;
  if (path && !path->empty()) e.cookie.path = *path;
  // The cap comes before the conversion to clock time: 253402300799 (the end of 9999) becomes
  // 7258118400, which still fits in 64 bits as nanoseconds.
  e.cookie.expires =
      std::chrono::system_clock::time_point(std::chrono::seconds(std::min(expires->get<std::int64_t>(), kLatestExpiry)));
  e.cookie.secure = *secure;
  e.cookie.httpOnly = *httpOnly;
  // An unknown rule is dropped but the cookie stays, unlike a rule that is not a string, which
  // rejects the entry above.
  if (sameSite && (*sameSite == "None" || *sameSite == "Lax" || *sameSite == "Strict")) e.sameSite = *sameSite;
  return e;
}

}  // namespace

std::string encode(const std::vector<Entry>& entries) {
  nlohmann::json list = nlohmann::json::array();
  for (const Entry& e : entries) {
    if (!e.cookie.expires) continue;
    nlohmann::json j{{"name", e.cookie.name},
                     {"value", e.cookie.value},
                     {"domain", e.cookie.domain},
                     {"path", e.cookie.path},
                     {"expires", std::chrono::duration_cast<std::chrono::seconds>(e.cookie.expires->time_since_epoch()).count()},
                     {"secure", e.cookie.secure},
                     {"httpOnly", e.cookie.httpOnly}};
    if (!e.sameSite.empty()) j["sameSite"] = e.sameSite;
    list.push_back(std::move(j));
  }
  // Without the replace handler, dump throws on invalid UTF-8 and nothing would be written.
  return nlohmann::json{{"cookies", std::move(list)}}.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

std::optional<std::vector<Entry>> decode(std::string_view text) {
  const auto parsed = json::parseCapped(text, kMaxBytes, kMaxDepth);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto list = parsed->find("cookies");
  if (list == parsed->end() || !list->is_array()) return std::nullopt;
  std::vector<Entry> out;
  for (const auto& j : *list)
    if (auto e = entryOf(j)) out.push_back(std::move(*e));
  // An empty list gives an empty vector, not nullopt, so a file with no cookies left does not
  // count as damaged.
  return out;
}

}  // namespace platform::gtk::cookie_file
