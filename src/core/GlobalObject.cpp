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
  if (it == shareData_.end() || !it->second.asString()) return std::nullopt;
  return *it->second.asString();
}

void GlobalObject::setLogInInfo(const std::optional<std::string>& userId, const std::optional<std::string>& userToken,
                                bool bIsAutoLogin) {
  if (!userId || !userToken) {
    setLogOut();
    return;
  }
  userDefaults_.set(keys::UD_USER_ID, *userId);
  userDefaults_.set(keys::UD_USER_TOKEN, *userToken);
  shareData_[keys::SD_USER_ID] = *userId;
  shareData_[keys::SD_USER_TOKEN] = *userToken;
  userDefaults_.set(keys::UD_AUTO_LOGIN_FLAG, bIsAutoLogin ? "1" : "0");
  userDefaults_.synchronize();
  shareData_[keys::SD_LOGIN_STATE] = "Y";
}

void GlobalObject::setLogOut() {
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
  return nonEmpty(g.shared(keys::SD_USER_ID)) && g.shared(keys::SD_LOGIN_STATE) == "Y";
}

bool GlobalObject::isAutoLogin() {
  auto& g = sharedInstance();
  return g.userDefaults_.string(keys::UD_AUTO_LOGIN_FLAG) == "1" && nonEmpty(g.shared(keys::SD_USER_ID));
}

platform::ValueMap GlobalObject::getKeychainItem() {
  auto text = platform::keychain().find(keys::kDeviceItemGeneric);
  if (!text || text->empty()) return {};
  auto parsed = platform::plist::parse(*text);
  if (!parsed) {
    platform::log(std::string(">>>>>> ") + __func__ + " - error:" + parsed.error().message);
    return {};
  }
  if (const auto* map = parsed.value().asMap()) return *map;
  return {};
}

std::string GlobalObject::getKeychainItemForKey(const std::string& key) {
  auto item = getKeychainItem();
  auto it = item.find(key);
  if (it == item.end() || !it->second.asString()) return "";
  return *it->second.asString();
}

void GlobalObject::setKeychainItem(const std::string& value, const std::string& key) {
  auto item = getKeychainItem();
  item[key] = value;
  // A failed write is not reported: the launch goes on with the value it holds.
  auto saved = platform::keychain().save(keys::kDeviceItemGeneric, platform::plist::toXml(platform::Value(item)));
  if (!saved) platform::log(std::string(">>>>>> ") + __func__ + " - error:" + saved.error().message);
}

platform::ValueMap GlobalObject::apiCommonBodyDeviceInfo() {
  auto& g = sharedInstance();
  auto pushId = g.userDefaults_.string(keys::UD_PUSH_ID);
  std::string regId = nonEmpty(pushId) ? *pushId : g.shared(keys::SD_UDID).value_or("");
  return {{"regId", regId}};
}
