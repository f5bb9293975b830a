/*
 * Turns a Value into log text by visiting its variant with one overload per stored type; arrays
 * and maps call description() on their elements, so nesting recurses. Strings are neither quoted
 * nor escaped, so the string "1" and the integer 1 print alike.
 */
#include "platform/Value.h"

#include <ctime>
#include <sstream>

namespace platform {

std::string Value::description() const {
  struct Printer {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(bool b) const { return b ? "1" : "0"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      std::ostringstream out;
      // The stream's default precision is six significant digits: 3.14159265 prints as 3.14159.
      out << d;
      return out.str();
    }
    std::string operator()(const Date& d) const {
      // Whole seconds, rounded down also before 1970.
      std::int64_t seconds = d.microsecondsSince1970 / 1000000;
      // Division truncates towards zero: -1500000 gives -1 with remainder -500000, and the
      // decrement makes it -2, or 23:59:58.
      if (d.microsecondsSince1970 % 1000000 < 0) --seconds;
      const std::time_t t = static_cast<std::time_t>(seconds);
      std::tm tm{};
      if (!::gmtime_r(&t, &tm)) return "(date)";
      char text[64];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
      return text;
    }
    std::string operator()(const Data& d) const {
      static const char* hex = "0123456789abcdef";
      std::string out = "<";
      // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127.
      for (unsigned char c : d.bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
      }
      return out + ">";
    }
    std::string operator()(const ValueArray& a) const {
      std::string out = "(";
      for (size_t i = 0; i < a.size(); ++i) out += (i ? ", " : "") + a[i].description();
      return out + ")";
    }
    std::string operator()(const ValueMap& m) const {
      std::string out = "{";
      bool first = true;
      // std::map iterates in key order, so equal maps print the same text.
      for (const auto& [k, v] : m) {
        out += (first ? "" : "; ") + k + " = " + v.description();
        first = false;
      }
      return out + "}";
    }
  };
  return std::visit(Printer{}, v_);
}

std::string describe(const OptionalValue& v) { return v ? v->description() : "(null)"; }
std::string describe(const std::optional<std::string>& s) { return s ? *s : "(null)"; }

}  // namespace platform
