/*
 * Keeps the login data in two places, the persistent defaults and an in-memory map, and a device
 * item in the keychain as a property-list map. Logging in and out write both places, so they agree
 * afterwards. The login test reads memory only, while the auto-login test joins the stored flag
 * with the user id in memory. Changes to the device item run inside the keychain's update call, so
 * that reading and writing form one step.
 */
#include "core/GlobalObject.h"

#include <memory>
#include <mutex>

#include "core/Keys.h"
#include "platform/KeychainItemStore.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/PropertyList.h"

namespace {

std::mutex creationLock;
std::unique_ptr<GlobalObject> instance;

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

GlobalObject::GlobalObject() : userDefaults_(platform::standardUserDefaults()) {}

GlobalObject& GlobalObject::sharedInstance() {
  std::lock_guard lock(creationLock);
  if (!instance) instance.reset(new GlobalObject());
  return *instance;
}

void GlobalObject::resetSharedInstance() {
  std::lock_guard lock(creationLock);
  instance.reset();
}

std::optional<std::string> GlobalObject::shared(const std::string& key) const {
  auto it = shareData_.find(key);
  // A value that is not text is treated as absent.
  if (it == shareData_.end() || !it->second.asString()) return std::nullopt;
  return *it->second.asString();
}

void GlobalObject::setLogInInfo(const std::optional<std::string>& userId, const std::optional<std::string>& userToken,
                                bool bIsAutoLogin) {
  // A missing id or token logs out whoever was logged in before. Empty texts pass this test, but
  // isLogin() stays false for an empty id.
  if (!userId || !userToken) {
    setLogOut();
    return;
  }
  userDefaults_.set(keys::UD_USER_ID, *userId);
  userDefaults_.set(keys::UD_USER_TOKEN, *userToken);
  shareData_[keys::SD_USER_ID] = *userId;
  shareData_[keys::SD_USER_TOKEN] = *userToken;
  userDefaults_.set(keys::UD_AUTO_LOGIN_FLAG, bIsAutoLogin ? "1" : "0");
  // Flushed once the id, token and flag are all set, so the three go out together.
  userDefaults_.synchronize();
  shareData_[keys::SD_LOGIN_STATE] = "Y";
}

void GlobalObject::setLogOut() {
  // The keys are overwritten with empty text rather than removed; the login tests treat empty and
  // absent alike.
  userDefaults_.set(keys::UD_USER_ID, "");
  userDefaults_.set(keys::UD_USER_TOKEN, "");
  shareData_[keys::SD_USER_ID] = "";
  shareData_[keys::SD_USER_TOKEN] = "";
  userDefaults_.set(keys::UD_AUTO_LOGIN_FLAG, "0");
  userDefaults_.synchronize();
  shareData_[keys::SD_LOGIN_STATE] = "N";
}

bool GlobalObject::isLogin() {
  const auto& g = sharedInstance();
  // Comparing an absent state with "Y" gives false, so it needs no test of its own.
  return nonEmpty(g.shared(keys::SD_USER_ID)) && g.shared(keys::SD_LOGIN_STATE) == "Y";
}

bool GlobalObject::isAutoLogin() {
  auto& g = sharedInstance();
  return g.userDefaults_.string(keys::UD_AUTO_LOGIN_FLAG) == "1" && nonEmpty(g.shared(keys::SD_USER_ID));
}

namespace {

// The device item's map from its value data; `caller` names the operation in the log line.
platform::ValueMap deviceItemFrom(const std::optional<std::string>& text, const char* caller) {
  // No text, empty text, unreadable text and a value that is not a map all end in an empty map, so
  // callers need no error path.
  if (!text || text->empty()) return {};
  auto parsed = platform::plist::parse(*text);
  if (!parsed) {
    platform::log(std::string(">>>>>> ") + caller + " - error:" + parsed.error().message);
    return {};
  }
  if (const auto* map = parsed.value().asMap()) return *map;
  return {};
}

}  // namespace

platform::ValueMap GlobalObject::getKeychainItem() {
  return deviceItemFrom(platform::keychain().find(keys::kDeviceItemGeneric), __func__);
}

std::string GlobalObject::getKeychainItemForKey(const std::string& key) {
  auto item = getKeychainItem();
  auto it = item.find(key);
  if (it == item.end() || !it->second.asString()) return "";
  return *it->second.asString();
}

void GlobalObject::setKeychainItem(const std::string& value, const std::string& key) {
  // Changed under the keychain's lock, so a key another process set meanwhile is kept.
  auto saved = platform::keychain().update(keys::kDeviceItemGeneric, [&](const std::optional<std::string>& text) {
    auto item = deviceItemFrom(text, "getKeychainItem");
    // Replaces this key alone; the other entries of the map are written back unchanged.
    item[key] = value;
    return std::optional<std::string>(platform::plist::toXml(platform::Value(item)));
  });
  // A failed write is not reported: the launch goes on with the value it holds.
  if (!saved) platform::log(std::string(">>>>>> ") + __func__ + " - error:" + saved.error().message);
}

std::string GlobalObject::setKeychainItemIfEmpty(const std::string& value, const std::string& key) {
  // Starts as the given value and changes only if a stored one is found, so the caller gets a
  // usable result even when the write fails.
  std::string held = value;
  auto saved = platform::keychain().update(keys::kDeviceItemGeneric, [&](const std::optional<std::string>& text) {
    auto item = deviceItemFrom(text, "getKeychainItem");
    auto it = item.find(key);
    // An entry that is empty or not text counts as missing and is replaced.
    if (it != item.end() && it->second.asString() && !it->second.asString()->empty()) {
      held = *it->second.asString();
      // Hands back no new text, since the stored value stays as it is.
      return std::optional<std::string>();
    }
    item[key] = value;
    return std::optional<std::string>(platform::plist::toXml(platform::Value(item)));
  });
  if (!saved) platform::log(std::string(">>>>>> setKeychainItem - error:") + saved.error().message);
  return held;
}

platform::ValueMap GlobalObject::apiCommonBodyDeviceInfo() {
  auto& g = sharedInstance();
  auto pushId = g.userDefaults_.string(keys::UD_PUSH_ID);
  // The test comes before the dereference, as the push id may be absent. An absent or empty one
  // falls back to the shared SD_UDID value, and then to empty text.
  std::string regId = nonEmpty(pushId) ? *pushId : g.shared(keys::SD_UDID).value_or("");
  return {{"regId", regId}};
}
