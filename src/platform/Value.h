#pragma once
// The property-list value types the application stores and exchanges:
// string, boolean, integer, real, date, data, array and map.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class Value;
using ValueArray = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;

// A moment, in microseconds since 1970-01-01 00:00:00 UTC.
struct Date {
  std::int64_t microsecondsSince1970 = 0;
  bool operator==(const Date&) const = default;
};

// Raw bytes, kept apart from text.
struct Data {
  std::string bytes;
  bool operator==(const Data&) const = default;
};

class Value {
 public:
  using Storage = std::variant<std::string, bool, std::int64_t, double, ValueArray, ValueMap, Date, Data>;

  Value() : v_(std::string()) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(ValueArray a) : v_(std::move(a)) {}
  Value(ValueMap m) : v_(std::move(m)) {}
  Value(Date d) : v_(d) {}
  Value(Data d) : v_(std::move(d)) {}

  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
  bool isReal() const { return std::holds_alternative<double>(v_); }
  bool isArray() const { return std::holds_alternative<ValueArray>(v_); }
  bool isMap() const { return std::holds_alternative<ValueMap>(v_); }
  bool isDate() const { return std::holds_alternative<Date>(v_); }
  bool isData() const { return std::holds_alternative<Data>(v_); }

  // Typed reads; nullptr when the value holds another type.
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const bool* asBool() const { return std::get_if<bool>(&v_); }
  const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&v_); }
  const double* asReal() const { return std::get_if<double>(&v_); }
  const ValueArray* asArray() const { return std::get_if<ValueArray>(&v_); }
  const ValueMap* asMap() const { return std::get_if<ValueMap>(&v_); }
  const Date* asDate() const { return std::get_if<Date>(&v_); }
  const Data* asData() const { return std::get_if<Data>(&v_); }

  const Storage& storage() const { return v_; }
  bool operator==(const Value& o) const { return v_ == o.v_; }

  // The text form used in log lines: strings as they are, numbers in
  // decimal, booleans as 1/0, dates as "2001-01-01 00:00:00 +0000", data as
  // <hex>, containers in a compact bracketed form.
  std::string description() const;

 private:
  Storage v_;
};

using OptionalValue = std::optional<Value>;

// The text form of a possibly absent value; absent prints as "(null)".
std::string describe(const OptionalValue& v);
std::string describe(const std::optional<std::string>& s);

}  // namespace platform
