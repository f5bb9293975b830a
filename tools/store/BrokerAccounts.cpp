/*
 * Builds and reads the JSON that governs accounts at the broker, working on values alone with no
 * input or output. For a starting broker, a saved configuration is parsed, the service's client
 * and role are taken out and put back anew, and the result is serialized. For a device, one
 * function builds a batch of two commands and another reduces the replies to a short outcome
 * string.
 */
#include "BrokerAccounts.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "Broker.h"

namespace merova::store {

namespace {

constexpr const char* kServiceRole = "merova-push-service";
// Written beside the hash in the configuration, because a check of the password must repeat the
// derivation with the same count.
constexpr int kIterations = 101;  // the plugin's own choice for the accounts it makes
constexpr const char* kControl = "$CONTROL/dynamic-security/#";

std::string base64(const unsigned char* data, std::size_t size) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: 64 bytes need 4 * 22 + 1 = 89, and n is then 88.
  std::vector<unsigned char> out(4 * ((size + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), data, static_cast<int>(size));
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<std::size_t>(n));
}

nlohmann::json acl(const char* type, const std::string& topic) {
  return {{"acltype", type}, {"topic", topic}, {"allow", true}};
}

// Everything but the entries named `name` under `key`.
nlohmann::json without(const nlohmann::json& list, const char* key, const std::string& name) {
  // Starting from an array means a missing list comes back as [] rather than null, so callers can
  // push_back at once.
  nlohmann::json out = nlohmann::json::array();
  if (!list.is_array()) return out;
  for (const auto& entry : list)
    if (!(entry.is_object() && entry.value(key, "") == name)) out.push_back(entry);
  return out;
}

}  // namespace

std::string deviceRole(const std::string& pushId) { return "device-" + pushId; }

std::string dynamicSecurityConfig(const std::string& kept, const std::string& servicePassword,
                                  const std::string& salt) {
  // With exceptions off, empty or malformed text gives a discarded value, and both cases go on
  // from an empty object.
  nlohmann::json config = nlohmann::json::parse(kept, nullptr, false);
  if (config.is_discarded() || !config.is_object()) config = nlohmann::json::object();

  // 64 bytes is the full output of SHA-512.
  unsigned char hash[64];
  if (PKCS5_PBKDF2_HMAC(servicePassword.data(), static_cast<int>(servicePassword.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), kIterations,
                        EVP_sha512(), sizeof hash, hash) != 1)
    throw std::runtime_error("cannot hash the push service's broker password");
  // Dropping the old entry first keeps a restart from leaving two service clients with different
  // passwords; other clients pass through untouched.
  nlohmann::json clients = without(config.value("clients", nlohmann::json()), "username", kBrokerServiceUser);
  // The raw salt bytes went into the hash, so the file carries those same bytes in base64. The
  // extra braces around the role make a list of one object.
  clients.push_back({{"username", kBrokerServiceUser},
                     {"textName", "the push-messaging service"},
                     {"password", base64(hash, sizeof hash)},
                     {"salt", base64(reinterpret_cast<const unsigned char*>(salt.data()), salt.size())},
                     {"iterations", kIterations},
                     {"roles", {{{"rolename", kServiceRole}}}}});
  nlohmann::json roles = without(config.value("roles", nlohmann::json()), "rolename", kServiceRole);
  roles.push_back({{"rolename", kServiceRole},
                   {"acls",
                    {acl("publishClientSend", kControl), acl("publishClientReceive", kControl),
                     acl("subscribePattern", kControl), acl("publishClientSend", "merova/push/#")}}});
  config["clients"] = std::move(clients);
  config["roles"] = std::move(roles);
  if (!config.contains("groups")) config["groups"] = nlohmann::json::array();
  // Overwrites whatever the kept file said, so that sending, receiving and subscribing depend on
  // roles alone.
  config["defaultACLAccess"] = {
      {"publishClientSend", false}, {"publishClientReceive", false}, {"subscribe", false}, {"unsubscribe", true}};
  return config.dump(1, '\t') + "\n";
}

nlohmann::json deviceAccountCommands(const std::string& pushId, const std::string& secret) {
  const std::string topic = "merova/push/" + pushId;
  // The role comes first because createClient refers to it by name.
  return {{"commands",
           {{{"command", "createRole"},
             {"rolename", deviceRole(pushId)},
             {"acls", {acl("subscribeLiteral", topic), acl("publishClientReceive", topic)}}},
            {{"command", "createClient"},
             {"username", pushId},
             {"clientid", pushId},
             {"password", secret},
             {"roles", {{{"rolename", deviceRole(pushId)}}}}}}}};
}

std::string deviceAccountOutcome(const nlohmann::json& responses) {
  const nlohmann::json list = responses.is_object() ? responses.value("responses", nlohmann::json()) : nlohmann::json();
  if (!list.is_array()) return "the broker's answer has no responses";
  bool created = false;
  for (const auto& r : list) {
    if (!r.is_object()) continue;
    const std::string command = r.value("command", ""),
                      error = r.contains("error") && r["error"].is_string() ? r["error"].get<std::string>() : "";
    // A role that already exists is no failure, since createClient can still use it.
    if (command == "createRole" && !error.empty() && error != "Role already exists") return "createRole: " + error;
    if (command == "createClient") {
      if (error == "Client already exists") return "exists";
      if (!error.empty()) return "createClient: " + error;
      created = true;
    }
  }
  // Success needs a createClient reply without an error; a createRole reply alone is not enough.
  return created ? "" : "the broker did not answer createClient";
}

}  // namespace merova::store
