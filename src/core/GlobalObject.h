#pragma once
// The one process-wide store of application state: the in-memory shared
// data, the persisted user defaults, the login state built on both, and
// the device item in the keychain.
#include <map>
#include <optional>
#include <string>

#include "platform/UserDefaults.h"
#include "platform/Value.h"

class GlobalObject {
 public:
  using ShareData = std::map<std::string, platform::Value>;

  // The one instance, created on first call.
  static GlobalObject& sharedInstance();
  // Ends the instance, so that the next call starts a fresh process's
  // state. Only a simulated process restart (tests) calls it.
  static void resetSharedInstance();

  GlobalObject(const GlobalObject&) = delete;
  GlobalObject& operator=(const GlobalObject&) = delete;

  // The shared data itself; callers read and write it directly.
  ShareData& getShareData() { return shareData_; }
  platform::UserDefaults& getUserDefaults() { return userDefaults_; }

  // An absent id or token logs out instead.
  void setLogInInfo(const std::optional<std::string>& userId, const std::optional<std::string>& userToken,
                    bool bIsAutoLogin);
  void setLogOut();
  static bool isLogin();
  static bool isAutoLogin();

  // The device item's map, or an empty map when it is missing or unreadable.
  static platform::ValueMap getKeychainItem();
  // The value under the key, or "" when there is none.
  static std::string getKeychainItemForKey(const std::string& key);
  static void setKeychainItem(const std::string& value, const std::string& key);
  // Stores the value under the key unless a non-empty one is there, in one
  // step that no other process sharing the keychain can split; returns the
  // value held (the argument when the write failed).
  static std::string setKeychainItemIfEmpty(const std::string& value, const std::string& key);
  // The device-information record: {"regId": push id, or the device id while there is none}.
  static platform::ValueMap apiCommonBodyDeviceInfo();

  // The shared-data string under the key; nullopt when absent or not a string.
  std::optional<std::string> shared(const std::string& key) const;

 private:
  GlobalObject();
  platform::UserDefaults& userDefaults_;
  ShareData shareData_;
};
