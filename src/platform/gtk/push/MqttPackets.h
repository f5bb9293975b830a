#pragma once
// The few MQTT 3.1.1 packets a device needs to hold a subscription at a
// broker: what it sends, and a reader for what the broker sends back. The
// reader takes bytes as they come and refuses anything a broker may not
// send to a subscriber. A message larger than its cap is read past as it
// streams, never buffered, so that it can still be acknowledged; any other
// packet over the cap breaks the stream before its bytes are buffered.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::gtk::mqtt {

// A persistent session when `cleanSession` is false: the broker keeps the
// subscription and what QoS 1 messages arrive while the device is away.
// The user name and password go only when the user name is not empty.
std::string connectPacket(std::string_view clientId, bool cleanSession, std::uint16_t keepAliveSeconds,
                          std::string_view userName = {}, std::string_view password = {});
std::string subscribePacket(std::uint16_t packetId, std::string_view topicFilter, std::uint8_t qos);
std::string pubackPacket(std::uint16_t packetId);
std::string pingreqPacket();
std::string disconnectPacket();

struct ConnAck {
  bool sessionPresent = false;
  std::uint8_t returnCode = 0;  // 0: accepted
};
struct SubAck {
  std::uint16_t packetId = 0;
  std::vector<std::uint8_t> returnCodes;  // granted QoS 0..2, or 0x80 for a refusal
};
struct Publish {
  std::string topic;
  std::string payload;
  std::uint8_t qos = 0;
  std::uint16_t packetId = 0;  // QoS 1 and 2 only
  bool duplicate = false, retain = false;
};
// A PUBLISH over the cap, reported once its last byte has gone by: what it
// takes to acknowledge it, and its size (the packet's remaining length).
struct SkippedPublish {
  std::uint8_t qos = 0;
  std::uint16_t packetId = 0;  // QoS 1 and 2 only
  bool duplicate = false;
  std::size_t bytes = 0;
};
struct PingResp {};
using Packet = std::variant<ConnAck, SubAck, Publish, SkippedPublish, PingResp>;

class PacketReader {
 public:
  explicit PacketReader(std::size_t maxPacketBytes) : max_(maxPacketBytes) {}
  // Bytes of a message being read past are dropped here, not kept.
  void feed(std::string_view bytes);
  struct Next {
    std::optional<Packet> packet;  // neither this nor `error`: more bytes are needed
    std::string error;             // the stream is broken; nothing after it counts
  };
  Next next();

 private:
  std::size_t max_;
  std::string buffer_;
  std::size_t read_ = 0;  // bytes of `buffer_` already taken
  std::string error_;
  // The oversized message being read past, and how many of its bytes are still to come.
  std::optional<SkippedPublish> skipping_;
  std::size_t skipLeft_ = 0;
};

}  // namespace platform::gtk::mqtt
