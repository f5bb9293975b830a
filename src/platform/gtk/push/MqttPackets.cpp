/*
 * Builds the packets a subscriber sends and cuts the broker's byte stream back into packets. The
 * builders assemble a body first and let packet() put the type byte and the length in front. On
 * the reading side feed() appends bytes and next() is called until it returns neither a packet nor
 * an error; read_ marks how much of buffer_ is used up. A PUBLISH over the cap is not stored: its
 * header is kept and the rest is counted off through skipLeft_, which both feed() and next()
 * lower.
 */
#include "platform/gtk/push/MqttPackets.h"

#include <algorithm>

namespace platform::gtk::mqtt {
namespace {

// The value fills the upper four bits of a packet's first byte; the lower four carry flags.
enum Type : std::uint8_t { Connect = 1, ConnAckType = 2, PublishType = 3, PubAck = 4, Subscribe = 8, SubAckType = 9,
                           PingReq = 12, PingRespType = 13, Disconnect = 14 };

// Seven bits per byte, lowest first, with the top bit set while more follow: 200 becomes 0xC8
// 0x01. The loop runs at least once, so an empty body still gets its zero byte.
void putLength(std::string& out, std::size_t length) {
  do {
    std::uint8_t digit = length % 128;
    length /= 128;
    if (length > 0) digit |= 0x80;
    out.push_back(static_cast<char>(digit));
  } while (length > 0);
}

void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

// The length field has 16 bits, so callers cut the text to 0xFFFF bytes first; otherwise the
// length would wrap while the whole text was appended.
void putString(std::string& out, std::string_view text) {
  put16(out, static_cast<std::uint16_t>(text.size()));
  out.append(text);
}

std::string packet(std::uint8_t first, const std::string& body) {
  std::string out(1, static_cast<char>(first));
  putLength(out, body.size());
  return out + body;
}

// The caller must have checked that at + 1 is in range. The casts keep a char above 0x7F from
// being sign-extended into the high byte.
std::uint16_t get16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[at]) << 8) | static_cast<std::uint8_t>(bytes[at + 1]));
}

}  // namespace

std::string connectPacket(std::string_view clientId, bool cleanSession, std::uint16_t keepAliveSeconds,
                          std::string_view userName, std::string_view password) {
  std::string body;
  putString(body, "MQTT");
  body.push_back(4);  // protocol level 3.1.1
  const bool signedIn = !userName.empty();
  // 0xC0 announces both user name and password, so the two are written together or not at all, in
  // this order after the client id.
  body.push_back(static_cast<char>((cleanSession ? 0x02 : 0x00) | (signedIn ? 0xC0 : 0x00)));
  put16(body, keepAliveSeconds);
  putString(body, clientId.substr(0, 0xFFFF));
  if (signedIn) {
    putString(body, userName.substr(0, 0xFFFF));
    putString(body, password.substr(0, 0xFFFF));
  }
  return packet(Connect << 4, body);
}

std::string subscribePacket(std::uint16_t packetId, std::string_view topicFilter, std::uint8_t qos) {
  std::string body;
  put16(body, packetId);
  putString(body, topicFilter.substr(0, 0xFFFF));
  body.push_back(static_cast<char>(qos & 0x03));
  // MQTT requires the flag bits 0010 on a SUBSCRIBE, which makes the first byte 0x82.
  return packet(Subscribe << 4 | 0x02, body);
}

std::string pubackPacket(std::uint16_t packetId) {
  std::string body;
  put16(body, packetId);
  return packet(PubAck << 4, body);
}

std::string pingreqPacket() { return packet(PingReq << 4, {}); }
std::string disconnectPacket() { return packet(Disconnect << 4, {}); }

void PacketReader::feed(std::string_view bytes) {
  // Bytes of a skipped message are dropped here before they take up memory: with 1000 left to
  // skip, feeding 1500 appends only the last 500. If unread bytes are still buffered, they come
  // first in the stream, so next() does the counting.
  if (skipLeft_ > 0 && read_ == buffer_.size()) {
    const std::size_t n = std::min(skipLeft_, bytes.size());
    skipLeft_ -= n;
    bytes.remove_prefix(n);
  }
  buffer_.append(bytes);
}

PacketReader::Next PacketReader::next() {
  // An error is final: the packet boundaries are lost, so every later call returns the same error.
  if (!error_.empty()) return {std::nullopt, error_};
  auto broken = [this](std::string why) {
    error_ = std::move(why);
    buffer_.clear();
    read_ = 0;
    return Next{std::nullopt, error_};
  };
  // Bytes that earlier calls took are dropped before the view below is made.
  if (read_ > 0 && (read_ == buffer_.size() || read_ > 64 * 1024)) {
    // Erasing moves the remaining bytes, so it waits until all are used or more than 64 KiB have
    // piled up in front.
    buffer_.erase(0, read_);
    read_ = 0;
  }
  if (skipping_) {
    const std::size_t n = std::min(skipLeft_, buffer_.size() - read_);
    skipLeft_ -= n;
    read_ += n;
    if (skipLeft_ > 0) return {};
    // The skipped message is reported only once its last byte has passed, when the stream stands
    // at the next packet.
    Next done{std::move(*skipping_), {}};
    skipping_.reset();
    return done;
  }
  const std::string_view pending = std::string_view(buffer_).substr(read_);
  if (pending.empty()) return {};

  // The remaining length: up to four bytes of seven bits each.
  std::size_t length = 0, at = 1;
  for (int shift = 0;; shift += 7, ++at) {
    // Too few bytes is not an error. read_ has not moved, so the next call parses this packet
    // again from its first byte.
    if (at >= pending.size()) return {};
    if (at > 4) return broken("a packet length longer than four bytes");
    const auto digit = static_cast<std::uint8_t>(pending[at]);
    length |= static_cast<std::size_t>(digit & 0x7F) << shift;
    if ((digit & 0x80) == 0) break;
  }
  ++at;
  const auto first = static_cast<std::uint8_t>(pending[0]);
  const std::uint8_t type = first >> 4, flags = first & 0x0F;
  if (length > max_) {
    if (type != PublishType)
      return broken("a packet of " + std::to_string(length) + " bytes, over the cap of " + std::to_string(max_));
    // Only the header up to the packet id is kept (a topic is at most 64 KiB); the rest streams by.
    SkippedPublish skipped{static_cast<std::uint8_t>((flags >> 1) & 0x03), 0, (flags & 0x08) != 0, length};
    if (skipped.qos == 3) return broken("a PUBLISH with QoS 3");
    if (pending.size() - at < 2) return {};
    // Two bytes of topic length, the topic, and a packet id above QoS 0. A 10-byte topic at QoS 1
    // gives 14, with the id at offset 12; of a 100000-byte packet, 99986 bytes then remain to
    // skip.
    const std::size_t header = 2 + get16(pending, at) + (skipped.qos > 0 ? 2 : 0);
    if (get16(pending, at) == 0) return broken("a PUBLISH whose topic does not fit");
    if (header > length) return broken("a PUBLISH whose topic does not fit");
    if (pending.size() - at < header) return {};
    if (skipped.qos > 0) {
      skipped.packetId = get16(pending, at + header - 2);
      if (skipped.packetId == 0) return broken("a PUBLISH with packet id 0");
    }
    read_ += at + header;
    skipLeft_ = length - header;
    skipping_ = skipped;
    // Goes one level deep at most, since skipping_ is now set and the call takes the branch at the
    // top.
    return next();
  }
  if (pending.size() - at < length) return {};
  const std::string_view body = pending.substr(at, length);
  // Moves past the packet before it is checked; `body` stays valid because buffer_ is not erased
  // until a later call.
  read_ += at + length;

  switch (type) {
    case ConnAckType: {
      if (flags != 0 || body.size() != 2 || (body[0] & 0xFE) != 0) return broken("a malformed CONNACK");
      return {ConnAck{(body[0] & 0x01) != 0, static_cast<std::uint8_t>(body[1])}, {}};
    }
    case SubAckType: {
      if (flags != 0 || body.size() < 3) return broken("a malformed SUBACK");
      SubAck ack{get16(body, 0), {}};
      for (char c : body.substr(2)) {
        const auto code = static_cast<std::uint8_t>(c);
        // Only the three granted QoS levels and the failure code 0x80 are accepted.
        if (code > 2 && code != 0x80) return broken("a SUBACK with the return code " + std::to_string(code));
        ack.returnCodes.push_back(code);
      }
      return {ack, {}};
    }
    case PublishType: {
      Publish p;
      p.qos = (flags >> 1) & 0x03;
      p.duplicate = (flags & 0x08) != 0;
      p.retain = (flags & 0x01) != 0;
      if (p.qos == 3) return broken("a PUBLISH with QoS 3");
      if (body.size() < 2) return broken("a PUBLISH without a topic");
      const std::size_t topicLength = get16(body, 0);
      std::size_t offset = 2 + topicLength;
      if (topicLength == 0 || body.size() < offset) return broken("a PUBLISH whose topic does not fit");
      p.topic = std::string(body.substr(2, topicLength));
      if (p.qos > 0) {
        if (body.size() < offset + 2) return broken("a PUBLISH without its packet id");
        p.packetId = get16(body, offset);
        if (p.packetId == 0) return broken("a PUBLISH with packet id 0");
        offset += 2;
      }
      // offset is at most the body's size here, so a message without a payload gives an empty
      // string.
      p.payload = std::string(body.substr(offset));
      return {std::move(p), {}};
    }
    case PingRespType:
      if (flags != 0 || !body.empty()) return broken("a malformed PINGRESP");
      return {PingResp{}, {}};
    default:
      return broken("a packet of type " + std::to_string(type) + ", which a broker does not send to a subscriber");
  }
}

}  // namespace platform::gtk::mqtt
