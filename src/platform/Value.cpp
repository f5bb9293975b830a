#include "platform/Value.h"

#include <sstream>

namespace platform {

std::string Value::description() const {
  struct Printer {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(bool b) const { return b ? "1" : "0"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      std::ostringstream out;
      out << d;
      return out.str();
    }
    std::string operator()(const ValueArray& a) const {
      std::string out = "(";
      for (size_t i = 0; i < a.size(); ++i) out += (i ? ", " : "") + a[i].description();
      return out + ")";
    }
    std::string operator()(const ValueMap& m) const {
      std::string out = "{";
      bool first = true;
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
