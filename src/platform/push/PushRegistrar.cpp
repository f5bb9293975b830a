/*
 * Holds the registrar for backends without push, the files that keep the permission answer and the
 * device token, and the parser for incoming payloads. The registrar posts its answers to the main
 * queue instead of calling the delegate directly. Kept files are checked strictly when read: a bad
 * permission file counts as no answer, while a bad token file is moved aside and replaced.
 * TokenFile gets its bytes through keptRandomBytes, which stores them as hex and draws new ones
 * from randomBytes.
 */
#include "platform/push/PushRegistrar.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace platform::push {

void UnavailablePushRegistrar::registerUserNotificationSettings(const NotificationSettings&) {
  mainQueue().post(liveness_.guard([this] {
    // The delegate is looked up when the task runs, so one that was cleared after the request
    // hears nothing.
    if (delegate_) delegate_->didRegisterUserNotificationSettings({});
  }));
}

void UnavailablePushRegistrar::registerForRemoteNotifications() {
  mainQueue().post(liveness_.guard([this] {
    if (delegate_)
      delegate_->didFailToRegisterForRemoteNotificationsWithError(
          Error{ErrorDomain::Platform, 3010, "remote notifications are not available on this backend"});
  }));
}

namespace {
constexpr const char* kPermissionPrefix = "types=";
}

std::optional<NotificationSettings> PermissionFile::load() const {
  const auto text = files::read(path_);
  if (!text || text->rfind(kPermissionPrefix, 0) != 0) return std::nullopt;
  // For "types=5" and a line break the break is at 7, so 7 - 6 = 1 digit is taken. Without a
  // break, npos less the prefix is still large enough to take the rest.
  const std::string digits = text->substr(std::strlen(kPermissionPrefix), text->find('\n') - std::strlen(kPermissionPrefix));
  // At most two digits, and digits only, so stoul below cannot throw.
  if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned types = static_cast<unsigned>(std::stoul(digits));
  // The three flags add up to 7, so 8 and above are no valid combination.
  if (types > (Badge | Sound | Alert)) return std::nullopt;
  return NotificationSettings{types};
}

Status PermissionFile::save(const NotificationSettings& granted) const {
  return files::writeAtomically(path_, kPermissionPrefix + std::to_string(granted.types) + "\n");
}

namespace {
constexpr std::size_t kMaxPayloadBytes = 4096;  // the phone's own cap for a push
constexpr int kMaxPayloadDepth = 16;

std::optional<Value> toValue(const nlohmann::json& j, int depth) {
  // The payload's own dictionary is depth 0, so a value at depth 16 still passes and one at 17
  // does not. The limit also bounds the recursion.
  if (depth > kMaxPayloadDepth) return std::nullopt;
  if (j.is_string()) return Value(j.get<std::string>());
  if (j.is_boolean()) return Value(j.get<bool>());
  // Must come before is_number, which is true for integers as well; the badge is later read with
  // asInteger.
  if (j.is_number_integer()) return Value(static_cast<long long>(j.get<std::int64_t>()));
  if (j.is_number()) return Value(j.get<double>());
  if (j.is_array()) {
    ValueArray a;
    for (const auto& e : j) {
      auto v = toValue(e, depth + 1);
      // One refused element refuses the whole payload: {"aps":{"badge":null}} gives nullopt, not a
      // dictionary without the badge.
      if (!v) return std::nullopt;
      a.push_back(std::move(*v));
    }
    return Value(std::move(a));
  }
  if (j.is_object()) {
    ValueMap m;
    for (const auto& [k, e] : j.items()) {
      auto v = toValue(e, depth + 1);
      if (!v) return std::nullopt;
      m.emplace(k, std::move(*v));
    }
    return Value(std::move(m));
  }
  return std::nullopt;  // null has no property-list form
}

}  // namespace

std::optional<ValueMap> parsePayload(const std::string& bytes) {
  // The size is checked before parsing, so an oversized payload costs no parse.
  if (bytes.size() > kMaxPayloadBytes) return std::nullopt;
  // With exceptions turned off, malformed text comes back as a discarded value, tested next.
  const nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto v = toValue(j, 0);
  if (!v) return std::nullopt;
  return v->asMap() ? std::optional<ValueMap>(*v->asMap()) : std::nullopt;
}

std::string hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Read as unsigned, since a negative char would index before the digits: byte AF gives "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out;
}

namespace {
// The reverse of hex(): an odd length, a capital or any other character gives nullopt.
std::optional<std::string> unhex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}
}  // namespace

Result<std::string> TokenFile::loadOrCreate() const {
  auto kept = keptRandomBytes(path_, kTokenBytes, "the push token");
  if (!kept) return kept.error();
  return kept.value().bytes;
}

Result<KeptBytes> keptRandomBytes(const std::string& path, std::size_t count, const std::string& what) {
  files::sweepTemporaryFiles(path);
  auto read = files::readRegular(path, files::kSmallFileCap);
  // An oversized file goes on as a damaged one. Any other read error returns here, before the file
  // is moved or replaced.
  if (!read && !files::isTooLarge(read.error()))
    return Error{read.error().domain, read.error().code, "cannot read " + what + ": " + read.error().message};
  if (read && read.value()) {
    const std::string& text = *read.value();
    const auto bytes = unhex(text.substr(0, text.find('\n')));
    // The length must match too: valid hex for another number of bytes counts as damaged.
    if (bytes && bytes->size() == count) return KeptBytes{*bytes, false};
  }
  // Here a failed read can only mean too large, and a present value means unusable text. A missing
  // file skips the move.
  if (!read || read.value()) {
    // Damaged: kept for a look, never written over unseen. Its bytes are not logged.
    if (Status moved = files::moveAside(path); !moved)
      return Error{moved.error().domain, moved.error().code,
                   "cannot keep the damaged " + what + ": " + moved.error().message};
    log(what + " " + path + " is damaged; kept as " + path + ".corrupt, a new one is made");
  }
  auto bytes = randomBytes(count, what);
  if (!bytes) return bytes.error();
  if (Status s = files::writeAtomically(path, hex(bytes.value()) + "\n"); !s) return s.error();
  // The flag is true for a first token and also for one that replaces a damaged file.
  return KeptBytes{bytes.value(), true};
}

Result<std::string> randomBytes(std::size_t count, const std::string& what) {
  std::string bytes(count, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may deliver fewer bytes than asked, so each round asks for the rest, and an
    // interrupted call is simply repeated.
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::posix(errno, "no random bytes for " + what + ": " + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  return bytes;
}

}  // namespace platform::push
