// What a broker sends to the device: any bytes, in any split, messages over
// the cap that are read past among them.
#include <cstdint>
#include <string>
#include <variant>

#include "platform/gtk/push/MqttPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace platform::gtk::mqtt;
  // Small, so that inputs of a few hundred bytes reach the read-past path.
  constexpr std::size_t kCap = 256;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first byte chooses how the rest is split into reads.
  const std::size_t piece = size ? 1 + data[0] % 17 : 1;
  PacketReader reader(kCap);
  std::size_t taken = 0, skippedBytes = 0;
  for (std::size_t at = size ? 1 : 0; at < size; at += piece) {
    reader.feed(std::string_view(input).substr(at, piece));
    for (auto next = reader.next(); next.packet || !next.error.empty(); next = reader.next()) {
      if (!next.error.empty()) return 0;
      ++taken;
      if (const auto* p = std::get_if<Publish>(&*next.packet)) {
        if (p->topic.empty() || p->qos > 2 || p->topic.size() + p->payload.size() > kCap) __builtin_trap();
        if (p->qos > 0 && p->packetId == 0) __builtin_trap();
      }
      // Read past only when it was over the cap, and never above QoS 2.
      if (const auto* s = std::get_if<SkippedPublish>(&*next.packet)) {
        if (s->bytes <= kCap || s->qos > 2 || (s->qos > 0 && s->packetId == 0)) __builtin_trap();
        skippedBytes += s->bytes;
      }
    }
  }
  // Every packet takes at least two bytes, and a message read past all of its own.
  if (taken * 2 > size || skippedBytes > size) __builtin_trap();
  return 0;
}
