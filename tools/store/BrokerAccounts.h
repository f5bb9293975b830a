#pragma once
// Who may do what at the store's broker, in the terms of Mosquitto's dynamic
// security plugin: the push-messaging service's own account (it administers
// the plugin and alone may publish), and one account per device whose role
// may only read the device's own topic. Plain functions over the plugin's
// JSON, so the rules are tested without a broker.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace merova::store {

// The plugin's configuration file for a broker about to start: `kept` (the
// file as the broker last saved it, or "" for a new one) with the service
// account set to this password (salted PBKDF2-SHA512, as the plugin hashes)
// and the service's role set anew. Devices the broker knew stay. Anonymous
// clients get nothing; nobody may send or receive unless a role allows it.
std::string dynamicSecurityConfig(const std::string& kept, const std::string& servicePassword, const std::string& salt);

// The commands that create a device's account at the broker: user name and
// client id are its push id, the password its secret, and its role reads
// merova/push/<push id> and nothing else.
nlohmann::json deviceAccountCommands(const std::string& pushId, const std::string& secret);

// What the broker answered to those commands: "" when the account exists now,
// else why not ("exists" when that push id has an account already).
std::string deviceAccountOutcome(const nlohmann::json& responses);

// The role of one device.
std::string deviceRole(const std::string& pushId);

}  // namespace merova::store
