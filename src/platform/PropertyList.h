#pragma once
// Property-list coding (XML and binary on read, XML on write).
#include <cstddef>
#include <string>

#include "platform/Result.h"
#include "platform/Value.h"

namespace platform::plist {

// What parse accepts: bytes, and containers nested inside the top-level value.
inline constexpr std::size_t kMaxBytes = 1u << 20;
inline constexpr int kMaxDepth = 64;

// Parses XML or binary property-list bytes. Every property-list type reads
// (a keyed-archive UID as the map {"CF$UID": n}, as XML writes it). Size and
// nesting are checked on the raw bytes before the parser sees them, so a
// deeply nested file costs no stack: plist_error::TooLarge, TooDeep.
Result<Value> parse(const std::string& bytes);
// Serialises as an XML property list. Dates keep whole seconds.
std::string toXml(const Value& value);

}  // namespace platform::plist
