#pragma once
// Every key the app reads or writes, in one place. Shared-data keys begin
// with SD_, persisted user-defaults keys with UD_ or DF_, and three
// persisted keys have no prefix.
namespace keys {

// Shared data (in memory, empty at each start).
inline constexpr const char* SD_UDID = "SD_UDID";
inline constexpr const char* SD_USER_ID = "SD_USER_ID";
inline constexpr const char* SD_USER_TOKEN = "SD_USER_TOKEN";
inline constexpr const char* SD_LOGIN_STATE = "SD_LOGIN_STATE";

// User defaults (persisted).
inline constexpr const char* UD_USER_ID = "UD_USER_ID";
inline constexpr const char* UD_USER_TOKEN = "UD_USER_TOKEN";
inline constexpr const char* UD_AUTO_LOGIN_FLAG = "UD_AUTO_LOGIN_FLAG";
inline constexpr const char* UD_PUSH_ID = "UD_PUSH_ID";
inline constexpr const char* DF_IS_LOGOUT = "DF_IS_LOGOUT";
inline constexpr const char* IS_PUSH_INITED = "IS_PUSH_INITED";
inline constexpr const char* SPLASH_VERSION = "SPLASH_VERSION";
inline constexpr const char* hasShownPopup = "hasShownPopup";

// The device item in the keychain and the one key of its map.
inline constexpr const char* kDeviceItemGeneric = "MerovaDfs";
inline constexpr const char* UDID = "UDID";

}  // namespace keys
