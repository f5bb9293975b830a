#pragma once
// Property-list coding (XML and binary on read, XML on write).
#include <string>

#include "platform/Result.h"
#include "platform/Value.h"

namespace platform::plist {

// Parses XML or binary property-list bytes.
Result<Value> parse(const std::string& bytes);
// Serialises as an XML property list.
std::string toXml(const Value& value);

}  // namespace platform::plist
