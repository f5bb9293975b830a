#pragma once
// The pushes a broker delivered lately, so that each is handled once: QoS 1
// delivers at least once, and a message whose acknowledgement was lost with
// its connection comes again, flagged as a duplicate. Kept in a small file of
// the push port's, so a redelivery after a restart is known too.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "platform/Value.h"

namespace platform::push {

class HandledMessages {
 public:
  static constexpr std::size_t kKept = 256;
  // Reads the kept ids; a file that is missing or unreadable starts empty
  // (an unreadable one is left alone: nothing is written over it).
  explicit HandledMessages(std::string path);

  // Whether this delivery is a new message, recorded when it is. A message is
  // known by its "i" and its bytes; without an "i" (or besides it) a delivery
  // flagged as a duplicate is known by its packet id and its bytes, since a
  // broker reuses a packet id once the first message with it was acknowledged.
  bool firstDelivery(const ValueMap& payload, const std::string& bytes, std::uint16_t packetId, bool duplicate);

  // Whether something was recorded since the last save.
  bool unsaved() const { return unsaved_; }
  // Writes the kept ids atomically; logs when it cannot.
  void save();

 private:
  bool known(const std::string& key) const { return keys_.count(key) > 0; }
  void record(const std::string& key);

  std::string path_;
  bool writable_ = true, unsaved_ = false;
  std::deque<std::string> order_;  // oldest first, as in the file
  std::multiset<std::string> keys_;
};

// The message id of a payload, "i" as a number or as decimal text, above 0.
std::optional<std::int64_t> messageIdOf(const ValueMap& payload);

}  // namespace platform::push
