#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace platform::plist {
namespace {

// Seconds from 1970-01-01 to the property lists' own epoch, 2001-01-01.
constexpr std::int64_t kEpoch2001 = 978307200;

Error plistError(int code, std::string message) {
  return Error{ErrorDomain::PropertyList, code, std::move(message)};
}

// --- Nesting, measured on the raw bytes -------------------------------------
// libplist parses containers recursively; a file nested 100,000 deep ends the
// process on its stack before we could look at the result. These scans count
// conservatively: where they are unsure, they count a level more.

bool startsWith(const std::string& s, std::size_t at, const char* prefix) {
  return s.compare(at, std::strlen(prefix), prefix) == 0;
}

// Element depth of XML text. Every '<' is looked at: openings count even
// inside comments and CDATA (a parser that skips those only nests less),
// closings only outside them; a tag is self-closing only when nothing in it
// could make a parser read it otherwise.
int xmlDepth(const std::string& s, int limit) {
  int depth = 0;
  std::size_t quietUntil = 0;  // end of the comment or CDATA section we are in
  for (std::size_t i = s.find('<'); i != std::string::npos && i + 1 < s.size(); i = s.find('<', i + 1)) {
    const bool quiet = i < quietUntil;
    if (!quiet && (startsWith(s, i, "<!--") || startsWith(s, i, "<![CDATA["))) {
      const std::size_t end = s.find(s[i + 2] == '-' ? "-->" : "]]>", i + 4);
      quietUntil = end == std::string::npos ? s.size() : end;
      continue;
    }
    const char next = s[i + 1];
    if (next == '/') {
      if (!quiet && depth > 0) --depth;
      continue;
    }
    if (next == '?' || next == '!') continue;
    const std::size_t close = s.find('>', i);
    const bool selfClosing = close != std::string::npos && s[close - 1] == '/' &&
                             s.find_first_of("\"'<", i + 1) > close;
    if (!selfClosing && ++depth > limit) return depth;
  }
  return depth;
}

// Container depth of a binary property list, following object references
// without recursion. False when the structure does not hold together.
struct BinaryScan {
  const std::string& s;
  std::size_t refSize = 0, offsetSize = 0;
  std::uint64_t objects = 0, top = 0, tableAt = 0;

  std::uint64_t readUnsigned(std::size_t at, std::size_t width, bool& ok) const {
    if (at + width > s.size() || at + width < at) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < width; ++k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
    return v;
  }

  bool offsetOf(std::uint64_t index, std::size_t& at) const {
    bool ok = true;
    const std::uint64_t off = readUnsigned(static_cast<std::size_t>(tableAt + index * offsetSize), offsetSize, ok);
    if (!ok || off < 8 || off >= tableAt) return false;
    at = static_cast<std::size_t>(off);
    return true;
  }

  // The references a container holds; `container` false for scalars.
  bool children(std::uint64_t index, std::vector<std::uint64_t>& out, bool& container) const {
    out.clear();
    std::size_t at = 0;
    if (!offsetOf(index, at)) return false;
    const unsigned char marker = static_cast<unsigned char>(s[at]);
    const unsigned type = marker >> 4;
    container = type == 0xA || type == 0xC || type == 0xD;
    if (!container) return true;
    std::uint64_t count = marker & 0xF;
    std::size_t refs = at + 1;
    if (count == 0xF) {
      bool ok = true;
      const unsigned char intMarker = static_cast<unsigned char>(refs < s.size() ? s[refs] : 0);
      if ((intMarker >> 4) != 0x1 || (intMarker & 0xF) > 3) return false;
      const std::size_t width = std::size_t(1) << (intMarker & 0xF);
      count = readUnsigned(refs + 1, width, ok);
      if (!ok) return false;
      refs += 1 + width;
    }
    const std::uint64_t total = type == 0xD ? count * 2 : count;
    if (count > s.size() || refs + total * refSize > tableAt) return false;
    out.reserve(static_cast<std::size_t>(total));
    for (std::uint64_t k = 0; k < total; ++k) {
      bool ok = true;
      const std::uint64_t ref = readUnsigned(static_cast<std::size_t>(refs + k * refSize), refSize, ok);
      if (!ok || ref >= objects) return false;
      out.push_back(ref);
    }
    return true;
  }
};

bool binaryDepth(const std::string& s, int limit, int& depth, bool& cycle) {
  cycle = false;
  if (s.size() < 8 + 32) return false;
  BinaryScan scan{s};
  const std::size_t trailer = s.size() - 32;
  scan.offsetSize = static_cast<unsigned char>(s[trailer + 6]);
  scan.refSize = static_cast<unsigned char>(s[trailer + 7]);
  bool ok = true;
  scan.objects = scan.readUnsigned(trailer + 8, 8, ok);
  scan.top = scan.readUnsigned(trailer + 16, 8, ok);
  scan.tableAt = scan.readUnsigned(trailer + 24, 8, ok);
  auto validWidth = [](std::size_t w) { return w == 1 || w == 2 || w == 4 || w == 8; };
  if (!ok || !validWidth(scan.offsetSize) || !validWidth(scan.refSize) || scan.objects == 0 ||
      scan.objects > s.size() || scan.top >= scan.objects || scan.tableAt > trailer ||
      scan.objects * scan.offsetSize > trailer - scan.tableAt)
    return false;

  // Depth of each object in containers: a scalar 0, a container one more
  // than its deepest child. Shared objects are measured once.
  enum : std::uint8_t { Unseen, Open, Done };
  std::vector<std::uint8_t> state(static_cast<std::size_t>(scan.objects), Unseen);
  std::vector<int> measured(static_cast<std::size_t>(scan.objects), 0);
  struct Frame {
    std::uint64_t index;
    std::vector<std::uint64_t> kids;
    std::size_t next = 0;
    int deepest = 0;
    bool container = false;
  };
  std::vector<Frame> stack;
  auto enter = [&](std::uint64_t index) {
    Frame f{index, {}, 0, 0, false};
    if (!scan.children(index, f.kids, f.container)) return false;
    state[index] = Open;
    stack.push_back(std::move(f));
    return true;
  };
  if (!enter(scan.top)) return false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.kids.size()) {
      const std::uint64_t kid = f.kids[f.next++];
      if (state[kid] == Open) {
        cycle = true;
        return false;
      }
      if (state[kid] == Done) {
        f.deepest = std::max(f.deepest, measured[kid]);
        continue;
      }
      if (static_cast<int>(stack.size()) > limit) {
        depth = static_cast<int>(stack.size()) + 1;
        return true;
      }
      if (!enter(kid)) return false;
      continue;
    }
    const int mine = f.container ? f.deepest + 1 : 0;
    measured[f.index] = mine;
    state[f.index] = Done;
    stack.pop_back();
    if (!stack.empty()) stack.back().deepest = std::max(stack.back().deepest, mine);
  }
  depth = measured[scan.top];
  return true;
}

// Refuses, before libplist sees them, bytes it would take too long or too
// deep a stack to parse.
Status preflight(const std::string& bytes) {
  // The top-level value, its containers, and in XML the plist element and a leaf.
  if (bytes.compare(0, 6, "bplist") == 0) {
    int depth = 0;
    bool cycle = false;
    if (!binaryDepth(bytes, kMaxDepth + 1, depth, cycle))
      return plistError(plist_error::NotAPropertyList, cycle ? "binary property list refers to itself"
                                                             : "not a binary property list");
    if (depth > kMaxDepth + 1) return plistError(plist_error::TooDeep, "property list nested too deeply");
    if (bytes.size() > kMaxBytes)
      return plistError(plist_error::TooLarge, "property list larger than " + std::to_string(kMaxBytes) + " bytes");
    return {};
  }
  if (xmlDepth(bytes, kMaxDepth + 3) > kMaxDepth + 3)
    return plistError(plist_error::TooDeep, "property list nested too deeply");
  if (bytes.size() > kMaxBytes)
    return plistError(plist_error::TooLarge, "property list larger than " + std::to_string(kMaxBytes) + " bytes");
  return {};
}

struct NodeFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Fills `out`; 0, or the plist_error code: TooDeep past our limit (the
// pre-scan counts XML leaf elements too, so it lets a little more through),
// UnsupportedType for a node of no property-list type.
int fromNode(plist_t node, int depth, Value& out) {
  if (depth > kMaxDepth) return plist_error::TooDeep;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      // By pointer: the copying getter aborts on an embedded NUL. The text
      // ends at the first NUL, as it would when written back.
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      out = Value(s ? std::string(s, strnlen(s, length)) : std::string());
      return 0;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = Value(b != 0);
      return 0;
    }
    case PLIST_UINT: {
      uint64_t i = 0;
      plist_get_uint_val(node, &i);
      out = Value(static_cast<long long>(i));
      return 0;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = Value(d);
      return 0;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      out = Value(Date{(static_cast<std::int64_t>(sec) + kEpoch2001) * 1000000 + usec});
      return 0;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      out = Value(Data{bytes ? std::string(bytes, static_cast<std::size_t>(length)) : std::string()});
      return 0;
    }
    case PLIST_UID: {
      // XML has no UID: libplist writes it as this map, and reads the map back as a UID.
      uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      out = Value(ValueMap{{"CF$UID", Value(static_cast<long long>(uid))}});
      return 0;
    }
    case PLIST_ARRAY: {
      ValueArray a(plist_array_get_size(node));
      for (uint32_t i = 0; i < a.size(); ++i)
        if (int e = fromNode(plist_array_get_item(node, i), depth + 1, a[i])) return e;
      out = Value(std::move(a));
      return 0;
    }
    case PLIST_DICT: {
      ValueMap m;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      int error = 0;
      while (!error) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) break;
        error = fromNode(item, depth + 1, m[key ? key : ""]);
        std::free(key);
      }
      std::free(it);
      if (!error) out = Value(std::move(m));
      return error;
    }
    default:
      return plist_error::UnsupportedType;
  }
}

plist_t toNode(const Value& v) {
  struct Maker {
    plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
    plist_t operator()(bool b) const { return plist_new_bool(b); }
    plist_t operator()(std::int64_t i) const { return plist_new_uint(static_cast<uint64_t>(i)); }
    plist_t operator()(double d) const { return plist_new_real(d); }
    plist_t operator()(const Date& d) const {
      std::int64_t seconds = d.microsecondsSince1970 / 1000000, micros = d.microsecondsSince1970 % 1000000;
      if (micros < 0) {
        micros += 1000000;
        --seconds;
      }
      // The library keeps 32-bit seconds since 2001: years 1933 to 2069.
      const std::int64_t since2001 = std::clamp<std::int64_t>(seconds - kEpoch2001, std::numeric_limits<int32_t>::min(),
                                                              std::numeric_limits<int32_t>::max());
      return plist_new_date(static_cast<int32_t>(since2001), static_cast<int32_t>(micros));
    }
    plist_t operator()(const Data& d) const { return plist_new_data(d.bytes.data(), d.bytes.size()); }
    plist_t operator()(const ValueArray& a) const {
      plist_t n = plist_new_array();
      for (const auto& item : a) plist_array_append_item(n, toNode(item));
      return n;
    }
    plist_t operator()(const ValueMap& m) const {
      plist_t n = plist_new_dict();
      for (const auto& [k, item] : m) plist_dict_set_item(n, k.c_str(), toNode(item));
      return n;
    }
  };
  return std::visit(Maker{}, v.storage());
}

}  // namespace

Result<Value> parse(const std::string& bytes) {
  if (bytes.empty()) return plistError(plist_error::Empty, "empty property list");
  if (Status checked = preflight(bytes); !checked) return checked.error();
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return plistError(plist_error::NotAPropertyList, "not a property list");
  Node owner(root);
  Value v;
  if (int e = fromNode(root, 0, v))
    return plistError(e, e == plist_error::TooDeep ? "property list nested too deeply"
                                                   : "property list holds an unsupported type");
  return v;
}

std::string toXml(const Value& value) {
  Node root(toNode(value));
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(root.get(), &xml, &len);
  std::string out(xml ? xml : "", len);
  plist_to_xml_free(xml);
  return out;
}

}  // namespace platform::plist
