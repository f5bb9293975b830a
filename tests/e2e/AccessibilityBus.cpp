/*
 * Finds an application's accessible objects over D-Bus and reads them with blocking calls. The
 * constructor gets the accessibility bus's address from the session bus and connects; the other
 * methods need that connection. Their requests go through call(), which records a failure in
 * error_ and returns null, and a missing or wrongly typed reply becomes an empty result.
 * References read from one object are the targets of the next calls. A separate function searches
 * a library's ELF tables without loading it.
 */
#include "AccessibilityBus.h"

#include <elf.h>

#include <fstream>
#include <memory>
#include <string_view>

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// Where WebKit's web processes put the root of each page's tree.
constexpr const char* kWebRoots = "/org/a11y/webkit/accessible";

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// The variant must be of type (so), which callers check first. Both strings are borrowed from it
// and copied into the result, so the reference outlives the reply.
AccessibleRef refFrom(GVariant* so) {
  const char* bus = nullptr;
  const char* path = nullptr;
  g_variant_get(so, "(&s&o)", &bus, &path);
  return {bus, path};
}

}  // namespace

AccessibilityBus::AccessibilityBus() {
  GError* error = nullptr;
  auto session = platform::gtk::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!session) {
    error_ = error->message;
    g_error_free(error);
    return;
  }
  VariantPtr reply(g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                               "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                               10000, nullptr, &error));
  if (!reply) {
    error_ = error->message;
    g_error_free(error);
    return;
  }
  // Points into `reply`, which has to live until the connection below is made.
  const char* address = nullptr;
  g_variant_get(reply.get(), "(&s)", &address);
  bus_ = platform::gtk::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus_) {
    error_ = error->message;
    g_error_free(error);
  }
}

// Takes over a floating `args`, so callers pass a fresh g_variant_new and don't free it; the reply
// is theirs to unref. A success leaves an older error_ in place.
GVariant* AccessibilityBus::call(const std::string& bus, const std::string& path, const char* interface,
                                 const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_.get(), bus.c_str(), path.c_str(), interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
  if (!reply) {
    error_ = error->message;
    g_error_free(error);
  }
  return reply;
}

// Get wraps the value in a variant. It is taken out with its own reference, so it outlives the
// reply; callers check its type.
GVariant* AccessibilityBus::property(const AccessibleRef& object, const char* name) {
  VariantPtr reply(call(object.bus, object.path, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", kAccessible, name)));
  if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(v)"))) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return value;
}

std::vector<AccessibleRef> AccessibilityBus::applicationsOf(pid_t pid) {
  std::vector<AccessibleRef> out;
  for (const AccessibleRef& app : children({kRegistry, kRootPath})) {
    VariantPtr owner(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", g_variant_new("(s)", app.bus.c_str())));
    // Stays 0 when the bus can't name the process, which matches no application's pid.
    guint32 id = 0;
    if (owner && g_variant_is_of_type(owner.get(), G_VARIANT_TYPE("(u)"))) g_variant_get(owner.get(), "(u)", &id);
    if (static_cast<pid_t>(id) == pid) out.push_back(app);
  }
  return out;
}

std::vector<AccessibleRef> AccessibilityBus::webRoots() {
  std::vector<AccessibleRef> out;
  VariantPtr names(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr));
  if (!names || !g_variant_is_of_type(names.get(), G_VARIANT_TYPE("(as)"))) return out;
  const std::string self = g_dbus_connection_get_unique_name(bus_.get());
  GVariantIter* it = nullptr;
  g_variant_get(names.get(), "(as)", &it);
  const char* name = nullptr;
  // `name` points into `names`, so `continue` leaks nothing. A connection may own well-known names
  // besides its unique one; taking just those that begin with a colon visits it once.
  while (g_variant_iter_loop(it, "&s", &name)) {
    // A page's tree is served on the web process's own connection (in the sandbox, its proxy's).
    if (name[0] != ':' || self == name) continue;
    VariantPtr xml(call(name, kWebRoots, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr));
    if (!xml || !g_variant_is_of_type(xml.get(), G_VARIANT_TYPE("(s)"))) continue;
    const char* text = nullptr;
    g_variant_get(xml.get(), "(&s)", &text);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
    if (!node) continue;
    // Introspection gives child paths relative to the node asked: a child "x" becomes
    // /org/a11y/webkit/accessible/x. The strings belong to `node` and are copied before it is
    // released.
    for (GDBusNodeInfo** child = node->nodes; child && *child; ++child)
      if ((*child)->path) out.push_back({name, std::string(kWebRoots) + "/" + (*child)->path});
    g_dbus_node_info_unref(node);
  }
  g_variant_iter_free(it);
  return out;
}

AccessibleRef AccessibilityBus::parent(const AccessibleRef& object) {
  VariantPtr value(property(object, "Parent"));
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(so)"))) return {};
  return refFrom(value.get());
}

std::vector<AccessibleRef> AccessibilityBus::children(const AccessibleRef& object) {
  std::vector<AccessibleRef> out;
  VariantPtr count(property(object, "ChildCount"));
  if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) return out;
  // An unreadable child is skipped, so a position in the result can differ from the child's index
  // on the bus.
  for (gint32 i = 0; i < g_variant_get_int32(count.get()); ++i) {
    VariantPtr child(call(object.bus, object.path, kAccessible, "GetChildAtIndex", g_variant_new("(i)", i)));
    if (!child || !g_variant_is_of_type(child.get(), G_VARIANT_TYPE("((so))"))) continue;
    VariantPtr so(g_variant_get_child_value(child.get(), 0));
    out.push_back(refFrom(so.get()));
  }
  return out;
}

// Keeps its own stack instead of recursing. `limit` counts the objects listed, so the walk ends
// even if references lead back to an earlier object.
std::vector<AccessibleNode> AccessibilityBus::subtree(const AccessibleRef& root, size_t limit) {
  std::vector<AccessibleNode> out;
  std::vector<AccessibleRef> pending{root};
  while (!pending.empty() && out.size() < limit) {
    AccessibleRef ref = pending.back();
    pending.pop_back();
    AccessibleNode node{ref, 0, {}};
    VariantPtr role(call(ref.bus, ref.path, kAccessible, "GetRole", nullptr));
    if (role && g_variant_is_of_type(role.get(), G_VARIANT_TYPE("(u)"))) g_variant_get(role.get(), "(u)", &node.role);
    VariantPtr name(property(ref, "Name"));
    if (name && g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING))
      node.name = g_variant_get_string(name.get(), nullptr);
    out.push_back(node);
    std::vector<AccessibleRef> kids = children(ref);
    // Pushed in reverse because the last entry is taken first: for children A and B the stack ends
    // B, A, so A and all below it come out before B.
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

bool libraryNamesSymbol(const std::string& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  if (std::string_view(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
    return false;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  in.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!in.read(reinterpret_cast<char*>(sections.data()),
               static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
    return false;
  for (const Elf64_Shdr& section : sections) {
    // For a dynamic symbol table, sh_link is the index of the section holding its strings; an
    // index out of range is skipped.
    if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
    // The dynamic symbols' names, each ended by a NUL.
    const Elf64_Shdr& names = sections[section.sh_link];
    std::string table(names.sh_size, '\0');
    in.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!in.read(table.data(), static_cast<std::streamsize>(table.size()))) return false;
    // The NULs on both sides demand a whole entry: "foo" isn't found in an entry "foobar". A
    // string table starts with a NUL, so its first name can match too.
    if (table.find('\0' + name + '\0') != std::string::npos) return true;
  }
  return false;
}
