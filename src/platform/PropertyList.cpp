#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::plist {
namespace {

struct NodeFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Fills `out`; false for a type the app does not store.
bool fromNode(plist_t node, int depth, Value& out) {
  if (depth > 64) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      // By pointer: the copying getter aborts on an embedded NUL. The text
      // ends at the first NUL, as it would when written back.
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      out = Value(s ? std::string(s, strnlen(s, length)) : std::string());
      return true;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = Value(b != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t i = 0;
      plist_get_uint_val(node, &i);
      out = Value(static_cast<long long>(i));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = Value(d);
      return true;
    }
    case PLIST_ARRAY: {
      ValueArray a(plist_array_get_size(node));
      for (uint32_t i = 0; i < a.size(); ++i)
        if (!fromNode(plist_array_get_item(node, i), depth + 1, a[i])) return false;
      out = Value(std::move(a));
      return true;
    }
    case PLIST_DICT: {
      ValueMap m;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      bool ok = true;
      while (ok) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) break;
        ok = fromNode(item, depth + 1, m[key ? key : ""]);
        std::free(key);
      }
      std::free(it);
      if (ok) out = Value(std::move(m));
      return ok;
    }
    default:
      // Dates, data and UIDs have no place in what the app stores.
      return false;
  }
}

plist_t toNode(const Value& v) {
  struct Maker {
    plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
    plist_t operator()(bool b) const { return plist_new_bool(b); }
    plist_t operator()(std::int64_t i) const { return plist_new_uint(static_cast<uint64_t>(i)); }
    plist_t operator()(double d) const { return plist_new_real(d); }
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
  if (bytes.empty()) return Error{ErrorDomain::PropertyList, plist_error::Empty, "empty property list"};
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return Error{ErrorDomain::PropertyList, plist_error::NotAPropertyList, "not a property list"};
  Node owner(root);
  Value v;
  if (!fromNode(root, 0, v)) return Error{ErrorDomain::PropertyList, plist_error::UnsupportedType, "property list holds an unsupported type"};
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
