#pragma once
// Screens laid out in files of the bundle (interfaces/<name>.xml, the format
// is docs/interface-files.md): the same file gives the same views on every
// backend. Top-level objects carry a class and a restoration identifier;
// outlets and actions connect by name to an owner. A file is read as
// outside input: its size, nesting and object count are capped, and a
// missing file, object or outlet is one log line, never a crash.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Result.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace interface_error {
inline constexpr int NotFound = 1, Unreadable = 2, TooLarge = 3, NotXml = 4, Invalid = 5, TooDeep = 6,
                     TooManyObjects = 7;
}  // namespace interface_error

inline constexpr std::size_t kInterfaceFileCap = 256u << 10;
inline constexpr int kInterfaceDepthCap = 24;
inline constexpr std::size_t kInterfaceObjectCap = 512;

// A value a file assigns to a class's own property (<property>).
using PropertyValue = std::variant<bool, double, std::string, Color>;

// What a file's outlets and actions connect to: the screen's controller
// (the file's owner) or a view of the file that names itself as a target.
class InterfaceOwner {
 public:
  virtual ~InterfaceOwner() = default;
  // Takes the view for the outlet; false when there is no such outlet or
  // the view is not of its kind.
  virtual bool connectOutlet(const std::string& /*name*/, const std::shared_ptr<View>& /*view*/) { return false; }
  // The action of that name ("onBackBtn:"), run with the tapped button; empty
  // when there is none. The owner decides what the action keeps alive.
  virtual std::function<void(Button&)> actionNamed(const std::string& /*name*/) { return {}; }
};

// An application class that files may name. `kind` is the element it
// stands on (a button class on <button>); `make` creates it with its
// initial values; `setProperty` takes a <property> and returns false when
// the class has no property of that name and type.
struct InterfaceClass {
  ViewKind kind = ViewKind::Plain;
  std::function<std::shared_ptr<View>()> make;
  std::function<bool(View&, const std::string&, const PropertyValue&)> setProperty;
};

// Registers the class under its name, replacing one registered before.
void registerInterfaceClass(const std::string& name, InterfaceClass cls);

class InterfaceFile {
 public:
  // One element of the file with its attributes in file order.
  struct Node {
    std::string element;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;
    const std::string* attribute(std::string_view name) const;
  };

  // Checks the caps and the structure; `name` is only for messages.
  static Result<InterfaceFile> parse(std::string_view text, std::string name);
  // Reads <resources>/interfaces/<name>.xml of the bundle.
  static Result<InterfaceFile> load(const Bundle& bundle, const std::string& name);

  // Creates the top-level views in file order, with outlets and actions
  // connected to `owner` (none: outlets and owner actions are left out,
  // and logged). Images come from `bundle`; without one, none are shown.
  std::vector<std::shared_ptr<View>> instantiate(InterfaceOwner* owner, const Bundle* bundle) const;

  const std::string& name() const { return name_; }
  const std::vector<Node>& objects() const { return objects_; }

 private:
  std::string name_;
  std::vector<Node> objects_;
};

// The file's top-level views from the main bundle; nullopt (and one log
// line) when the file cannot be loaded.
std::optional<std::vector<std::shared_ptr<View>>> loadInterface(const std::string& name, InterfaceOwner* owner);

}  // namespace platform::ui
