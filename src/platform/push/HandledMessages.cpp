#include "platform/push/HandledMessages.h"

#include <sstream>

#include "platform/Files.h"
#include "platform/Log.h"

namespace platform::push {
namespace {

// A stable digest of the bytes (FNV-1a), the same in every process.
std::string digest(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return std::to_string(h);
}

// Keys are short and printable; anything else in the file is not ours.
bool plausibleKey(const std::string& line) {
  return !line.empty() && line.size() <= 64 && line.find_first_not_of("0123456789ip:-") == std::string::npos;
}

}  // namespace

std::optional<std::int64_t> messageIdOf(const ValueMap& payload) {
  auto it = payload.find("i");
  if (it == payload.end()) return std::nullopt;
  if (const std::int64_t* n = it->second.asInteger()) return *n > 0 ? std::optional(*n) : std::nullopt;
  const std::string* s = it->second.asString();
  if (!s || s->empty() || s->size() > 18 || s->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::int64_t id = std::stoll(*s);
  return id > 0 ? std::optional(id) : std::nullopt;
}

HandledMessages::HandledMessages(std::string path) : path_(std::move(path)) {
  files::sweepTemporaryFiles(path_);
  auto read = files::readRegular(path_, 64 * 1024);
  if (!read) {
    // Too big is damage, kept aside; anything else may be a file we may not touch.
    if (files::isTooLarge(read.error())) {
      (void)files::moveAside(path_);
    } else {
      writable_ = false;
    }
    log("the handled pushes' ids cannot be read (" + read.error().message + "); starting without them");
    return;
  }
  if (!read.value()) return;
  std::istringstream lines(*read.value());
  for (std::string line; std::getline(lines, line);)
    if (plausibleKey(line)) record(line);
  unsaved_ = false;
}

bool HandledMessages::firstDelivery(const ValueMap& payload, const std::string& bytes, std::uint16_t packetId,
                                    bool duplicate) {
  const std::optional<std::int64_t> id = messageIdOf(payload);
  // With its bytes: a service that lost its state (the demo store after a restart)
  // gives its ids again, to other messages.
  const std::string byId = id ? "i:" + std::to_string(*id) + ":" + digest(bytes) : "";
  const std::string byPacket = packetId ? "p:" + std::to_string(packetId) + ":" + digest(bytes) : "";
  if (!byId.empty() && known(byId)) return false;
  if (duplicate && !byPacket.empty() && known(byPacket)) return false;
  if (!byId.empty()) record(byId);
  if (!byPacket.empty()) record(byPacket);
  return true;
}

void HandledMessages::record(const std::string& key) {
  order_.push_back(key);
  keys_.insert(key);
  // Each message takes up to two keys: the last 256 messages keep theirs.
  while (order_.size() > 2 * kKept) {
    keys_.erase(keys_.find(order_.front()));
    order_.pop_front();
  }
  unsaved_ = true;
}

void HandledMessages::save() {
  if (!writable_ || !unsaved_) return;
  std::string text;
  for (const auto& key : order_) text += key + "\n";
  if (Status s = files::writeAtomically(path_, text); !s) log("cannot keep the handled pushes' ids: " + s.error().message);
  unsaved_ = false;
}

}  // namespace platform::push
