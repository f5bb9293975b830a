#pragma once
// What a screen reader sees on the session's accessibility bus (AT-SPI over
// D-Bus), read with plain method calls: the applications the registry lists,
// each accessible's role, name and children, and the page trees that
// WebKit's web processes serve on the bus themselves.
#include <gio/gio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/gtk/GObjectPtr.h"

struct AccessibleRef {
  std::string bus;
  std::string path;
  bool operator==(const AccessibleRef&) const = default;
};

struct AccessibleNode {
  AccessibleRef ref;
  unsigned role = 0;
  std::string name;
};

// The protocol's role numbers (AtspiRole).
namespace atspi_role {
constexpr unsigned kHeading = 83;
constexpr unsigned kLink = 88;
constexpr unsigned kDocumentWeb = 95;
}  // namespace atspi_role

class AccessibilityBus {
 public:
  // Asks the session bus for the accessibility bus (org.a11y.Bus) and connects to it.
  AccessibilityBus();
  bool connected() const { return static_cast<bool>(bus_); }
  const std::string& error() const { return error_; }

  // The roots of the applications the registry lists whose connection is `pid`'s.
  std::vector<AccessibleRef> applicationsOf(pid_t pid);
  // The roots WebKit's web processes register for their pages, on any connection.
  std::vector<AccessibleRef> webRoots();

  AccessibleRef parent(const AccessibleRef& object);
  std::vector<AccessibleRef> children(const AccessibleRef& object);
  // `root` and all below it, depth first, at most `limit` objects.
  std::vector<AccessibleNode> subtree(const AccessibleRef& root, size_t limit = 5000);

 private:
  // The reply of a method call, or null (error() says why: the last failure is kept).
  GVariant* call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                 GVariant* args);
  GVariant* property(const AccessibleRef& object, const char* name);

  platform::gtk::GObjectPtr<GDBusConnection> bus_;
  std::string error_;
};

// Whether the shared library at `path` imports (or exports) the dynamic symbol `name`.
bool libraryNamesSymbol(const std::string& path, const std::string& name);
