#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace merova::store {

// The push-messaging service's account at the broker; its password is a setting, never logged.
inline constexpr const char* kBrokerServiceUser = "merova-push";

// The largest push payload the broker takes; a larger publish is refused (its QoS flow
// completed) and reaches no device. Above the device's own 64 KiB cap on purpose: a
// broker may pass what a device will not take, and the device must read past it.
inline constexpr std::size_t kBrokerMessageSizeLimit = 256 * 1024;

// Mosquitto's dynamic security plugin, where Debian's mosquitto package puts it.
inline constexpr const char* kDynamicSecurityPlugin = MEROVA_MOSQUITTO_DYNSEC_PLUGIN;

struct BrokerFiles {
  std::string dir, config, dynamicSecurity;
};

// The broker's configuration in `dir` (0700): TLS on loopback with the
// store's certificate, no anonymous clients, and the accounts and roles of
// the dynamic security plugin (see BrokerAccounts.h): the service account
// with this password, and the devices' accounts the broker kept. Throws
// std::runtime_error when a file cannot be written.
BrokerFiles writeBrokerConfig(const std::string& dir, std::uint16_t port, const std::string& certPath,
                              const std::string& keyPath, const std::string& servicePassword);

// The kept service password in dir, or a new random one written 0600.
std::string ensureServicePassword(const std::string& dir);

// A running mosquitto with that configuration; stopped when destroyed.
class Broker {
 public:
  // Starts it and waits until it accepts connections on the port. Throws std::runtime_error on failure.
  Broker(const BrokerFiles& files, std::uint16_t port);
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_;
};

// A loopback TCP port that was free a moment ago.
std::uint16_t freeLoopbackPort();

// A broker configured in `dir` on `port`, or on a free one when it is 0. A port we picked can be
// taken by another program before mosquitto binds it, so then a few are tried. Throws
// std::runtime_error when none starts.
std::unique_ptr<Broker> startBroker(const std::string& dir, std::uint16_t port, const std::string& certPath,
                                    const std::string& keyPath, const std::string& servicePassword);

}  // namespace merova::store
