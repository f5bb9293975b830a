// The device's side of MQTT: the packets it sends, byte for byte as a
// broker reads them, and its reader of what comes back, which takes bytes in
// any split and turns away what no broker sends to a subscriber.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <variant>

#include "platform/gtk/push/KeepAlive.h"
#include "platform/gtk/push/MqttPackets.h"

namespace {

using namespace platform::gtk::mqtt;
using namespace std::string_literals;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(MqttPackets, WhatTheDeviceSendsIsMqtt311AsABrokerReadsIt) {
  EXPECT_EQ(connectPacket("ab", false, 60),
            bytes({0x10, 14, 0, 4, 'M', 'Q', 'T', 'T', 4, 0x00, 0, 60, 0, 2, 'a', 'b'}));
  EXPECT_EQ(connectPacket("", true, 0x1234)[9], 0x02) << "clean session flag";
  // Signed in: user name and password flags, then both after the client id.
  EXPECT_EQ(connectPacket("ab", false, 60, "ab", "pw"),
            bytes({0x10, 22, 0, 4, 'M', 'Q', 'T', 'T', 4, 0xC0, 0, 60,  // header, flags: user name and password
                   0, 2, 'a', 'b', 0, 2, 'a', 'b', 0, 2, 'p', 'w'}));
  EXPECT_EQ(subscribePacket(1, "t/x", 1), bytes({0x82, 8, 0, 1, 0, 3, 't', '/', 'x', 1}));
  EXPECT_EQ(pubackPacket(0x0102), bytes({0x40, 2, 1, 2}));
  EXPECT_EQ(pingreqPacket(), bytes({0xC0, 0}));
  EXPECT_EQ(disconnectPacket(), bytes({0xE0, 0}));
  // A body of 200 bytes needs two length bytes: 200 = 0x48 + 1 * 128 (ten header bytes, two of length, the id).
  const std::string id(188, 'd');
  const std::string connect = connectPacket(id, false, 60);
  EXPECT_EQ(connect.substr(0, 3), bytes({0x10, 0xC8, 0x01}));
  EXPECT_EQ(connect.size(), 3u + 200u);
}

TEST(MqttPackets, TheReaderTakesEachPacketOnceWhateverTheSplit) {
  const std::string payload(300, 'p');  // a two-byte length
  std::string body = bytes({0, 3, 't', '/', 'x', 0x12, 0x34}) + payload;
  const std::string stream = bytes({0x20, 2, 1, 0}) + bytes({0x90, 3, 0, 1, 1}) + bytes({0x32, 0xB3, 0x02}) + body +
                             bytes({0x31, 5, 0, 3, 'a', '/', 'b'}) + bytes({0xD0, 0});
  ASSERT_EQ(body.size(), 0x33u + 2u * 128u);
  for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), stream.size()}) {
    SCOPED_TRACE(piece);
    PacketReader reader(64 * 1024);
    std::vector<Packet> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.feed(std::string_view(stream).substr(at, piece));
      for (auto next = reader.next(); next.packet; next = reader.next()) got.push_back(*next.packet);
    }
    ASSERT_EQ(got.size(), 5u);
    const auto& ack = std::get<ConnAck>(got[0]);
    EXPECT_TRUE(ack.sessionPresent);
    EXPECT_EQ(ack.returnCode, 0);
    EXPECT_EQ(std::get<SubAck>(got[1]).packetId, 1);
    EXPECT_EQ(std::get<SubAck>(got[1]).returnCodes, std::vector<std::uint8_t>{1});
    const auto& message = std::get<Publish>(got[2]);
    EXPECT_EQ(message.topic, "t/x");
    EXPECT_EQ(message.qos, 1);
    EXPECT_EQ(message.packetId, 0x1234);
    EXPECT_EQ(message.payload, payload);
    const auto& retained = std::get<Publish>(got[3]);
    EXPECT_EQ(retained.topic, "a/b");
    EXPECT_TRUE(retained.retain);
    EXPECT_EQ(retained.qos, 0);
    EXPECT_TRUE(retained.payload.empty());
    EXPECT_TRUE(std::holds_alternative<PingResp>(got[4]));
  }
}

// What a hostile or broken broker may send: each breaks the stream for good,
// with no packet from it, and a length over the cap is refused before its bytes come.
TEST(MqttPackets, WhatNoBrokerSendsBreaksTheStream) {
  struct Row {
    const char* name;
    std::string input;
  } rows[] = {
      {"a length of five bytes", bytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"a SUBACK over the cap, announced only", bytes({0x90, 0x81, 0x08})},  // 1025 bytes
      {"a message over the cap with QoS 3", bytes({0x36, 0x81, 0x08, 0, 1, 't'})},
      {"a message over the cap with an empty topic", bytes({0x30, 0x81, 0x08, 0, 0})},
      {"a message over the cap with packet id 0", bytes({0x32, 0x81, 0x08, 0, 1, 't', 0, 0})},
      {"CONNACK with flags", bytes({0x21, 2, 0, 0})},
      {"CONNACK of three bytes", bytes({0x20, 3, 0, 0, 0})},
      {"CONNACK with reserved bits", bytes({0x20, 2, 0x02, 0})},
      {"SUBACK without codes", bytes({0x90, 2, 0, 1})},
      {"SUBACK with code 3", bytes({0x90, 3, 0, 1, 3})},
      {"PUBLISH with QoS 3", bytes({0x36, 4, 0, 1, 't', 'x'})},
      {"PUBLISH without a topic length", bytes({0x30, 1, 0})},
      {"PUBLISH with an empty topic", bytes({0x30, 2, 0, 0})},
      {"PUBLISH whose topic runs past it", bytes({0x30, 4, 0, 9, 't', 'x'})},
      {"PUBLISH QoS 1 without packet id", bytes({0x32, 4, 0, 1, 't', 0})},
      {"PUBLISH QoS 1 with packet id 0", bytes({0x32, 5, 0, 1, 't', 0, 0})},
      {"PINGRESP with a body", bytes({0xD0, 1, 0})},
      {"CONNECT from the broker", bytes({0x10, 0})},
      {"PUBREL (QoS 2 was never asked)", bytes({0x62, 2, 0, 1})},
      {"type 0", bytes({0x00, 0})},
      {"type 15", bytes({0xF0, 0})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PacketReader reader(1024);
    reader.feed(row.input);
    const auto next = reader.next();
    EXPECT_FALSE(next.packet.has_value());
    EXPECT_FALSE(next.error.empty());
    // Broken for good: a valid packet after it is not read.
    reader.feed(bytes({0xD0, 0}));
    EXPECT_FALSE(reader.next().packet.has_value());
  }
  // Exactly at the cap is taken.
  PacketReader reader(6);
  reader.feed(bytes({0x30, 6, 0, 1, 't', 'a', 'b', 'c'}));
  const auto next = reader.next();
  ASSERT_TRUE(next.packet.has_value()) << next.error;
  EXPECT_EQ(std::get<Publish>(*next.packet).payload, "abc");
}

// A message over the cap is read past as it streams: the reader keeps none of
// its payload, reports it once its last byte went by, with what its
// acknowledgement needs, and reads what follows it.
TEST(MqttPackets, AMessageOverTheCapIsReadPastAndWhatFollowsIsRead) {
  struct Row {
    const char* name;
    std::size_t payloadBytes;
    int first;  // type and flags
    bool duplicate;
  } rows[] = {
      {"just over the cap, QoS 1", 1024 - 7 + 1, 0x32, false},
      {"a redelivery of 400 KB, QoS 1", 400 * 1024, 0x3A, true},
      {"10 MB, QoS 0", 10 * 1024 * 1024, 0x30, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool qos1 = (row.first & 0x06) != 0;
    std::string header = bytes({0, 3, 't', '/', 'x'}) + (qos1 ? bytes({0x12, 0x34}) : "");
    const std::size_t length = header.size() + row.payloadBytes;
    std::string lengthBytes;
    for (std::size_t n = length; n > 0 || lengthBytes.empty(); n /= 128)
      lengthBytes.push_back(static_cast<char>((n % 128) | (n >= 128 ? 0x80 : 0)));
    const std::string start = std::string(1, static_cast<char>(row.first)) + lengthBytes + header;
    const std::string after = bytes({0x30, 5, 0, 1, 'a', 'o', 'k'});
    for (std::size_t piece : {std::size_t(3), std::size_t(16 * 1024 + 1)}) {
      SCOPED_TRACE(piece);
      PacketReader reader(1024);
      std::vector<Packet> got;
      auto feedAll = [&](std::string_view stream) {
        for (std::size_t at = 0; at < stream.size(); at += piece) {
          reader.feed(stream.substr(at, piece));
          for (auto next = reader.next(); next.packet || !next.error.empty(); next = reader.next()) {
            ASSERT_TRUE(next.error.empty()) << next.error;
            got.push_back(*next.packet);
          }
        }
      };
      feedAll(start);
      // The payload as a broker streams it, in chunks of its own size.
      const std::string chunk(64 * 1024, 'p');
      for (std::size_t left = row.payloadBytes; left > 0;) {
        const std::size_t n = std::min(left, chunk.size());
        feedAll(std::string_view(chunk).substr(0, n));
        left -= n;
        if (left > 0) {
          ASSERT_TRUE(got.empty()) << "reported before its last byte";
        }
      }
      feedAll(after);
      ASSERT_EQ(got.size(), 2u);
      const auto& skipped = std::get<SkippedPublish>(got[0]);
      EXPECT_EQ(skipped.bytes, length);
      EXPECT_EQ(skipped.qos, qos1 ? 1 : 0);
      EXPECT_EQ(skipped.packetId, qos1 ? 0x1234 : 0);
      EXPECT_EQ(skipped.duplicate, row.duplicate);
      EXPECT_EQ(std::get<Publish>(got[1]).payload, "ok");
    }
  }
}

}  // namespace

namespace {

// The keep-alive both the app's port and the push agent keep: a ping a
// period after the last packet sent, the end a period after an unanswered ping.
TEST(MqttKeepAlive, APingIsDueAPeriodAfterTheLastPacketAndItsAnswerAnotherPeriodLater) {
  using platform::gtk::mqtt::KeepAlive;
  using std::chrono::seconds;
  const KeepAlive::Clock::time_point t0{};
  struct Row {
    const char* name;
    std::function<void(KeepAlive&)> events;
    int at;  // seconds after t0
    KeepAlive::Due due;
    int next;
  } rows[] = {
      {"quiet, before the period", [](KeepAlive&) {}, 59, KeepAlive::Due::Nothing, 60},
      {"quiet for the period", [](KeepAlive&) {}, 60, KeepAlive::Due::Ping, 60},
      {"a packet sent later", [&](KeepAlive& k) { k.sent(t0 + seconds(30)); }, 60, KeepAlive::Due::Nothing, 90},
      {"pinged, no answer yet", [&](KeepAlive& k) { k.sent(t0 + seconds(60)); k.pinged(); }, 119,
       KeepAlive::Due::Nothing, 120},
      {"pinged, no answer for the period", [&](KeepAlive& k) { k.sent(t0 + seconds(60)); k.pinged(); }, 120,
       KeepAlive::Due::GiveUp, 120},
      {"pinged and answered", [&](KeepAlive& k) { k.sent(t0 + seconds(60)); k.pinged(); k.answered(); }, 120,
       KeepAlive::Due::Ping, 120},
      {"pinged, then other packets sent", [&](KeepAlive& k) { k.sent(t0 + seconds(60)); k.pinged(); k.sent(t0 + seconds(100)); },
       120, KeepAlive::Due::GiveUp, 120},
  };
  for (const Row& r : rows) {
    KeepAlive keepAlive(seconds(60), t0);
    r.events(keepAlive);
    EXPECT_EQ(keepAlive.due(t0 + seconds(r.at)), r.due) << r.name;
    EXPECT_EQ(keepAlive.next(), t0 + seconds(r.next)) << r.name;
  }
}

}  // namespace
