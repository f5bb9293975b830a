/*
 * Turns an XML file of the bundle into live views in two stages. Parsing checks size, encoding and
 * structure and copies the elements into plain nodes; a violation there fails the whole file with
 * an error. Instantiating walks those nodes and creates the views, and it is lenient: what it
 * cannot use is left out while the rest is built. Outlets and actions are collected on the way and
 * connected last, so they can refer to views that stand later in the file. Application classes
 * named in a file must be registered before it is instantiated.
 */
#include "platform/ui/InterfaceFile.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/URL.h"

namespace platform::ui {
namespace {

Error interfaceError(int code, std::string message) { return Error{ErrorDomain::Platform, code, std::move(message)}; }

// The map is built on first use, so a class can be registered from another file's static
// initializer whatever the order in which those run.
std::map<std::string, InterfaceClass>& registry() {
  static std::map<std::string, InterfaceClass> classes;
  return classes;
}

bool isViewElement(std::string_view e) { return e == "view" || e == "image" || e == "label" || e == "button"; }

ViewKind kindOf(std::string_view element) {
  if (element == "image") return ViewKind::Image;
  if (element == "label") return ViewKind::Label;
  if (element == "button") return ViewKind::Button;
  return ViewKind::Plain;
}

// Strict UTF-8: the texts end up in labels, and the drawing code takes none other.
bool validUtf8(std::string_view s) {
  // The smallest code point that needs 1, 2 or 3 continuation bytes, indexed by that count.
  // Anything below is an overlong form: C0 80 decodes to 0, less than 0x80, and is refused.
  static constexpr std::array<unsigned, 4> least{0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c >> 5) == 0x6) n = 1, cp = c & 0x1F;
    else if ((c >> 4) == 0xE) n = 2, cp = c & 0x0F;
    else if ((c >> 3) == 0x1E) n = 3, cp = c & 0x07;
    else return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Converts the XML element into our node, checking what may stand where.
// The recursion is bounded by the depth cap.
Status convert(const pugi::xml_node& xml, int depth, size_t& count, InterfaceFile::Node& out) {
  // Top-level elements come in at depth 1, so 24 levels pass and the 25th fails before its
  // children are visited.
  if (depth > kInterfaceDepthCap)
    return interfaceError(interface_error::TooDeep, "nested deeper than " + std::to_string(kInterfaceDepthCap));
  if (++count > kInterfaceObjectCap)
    return interfaceError(interface_error::TooManyObjects,
                          "more than " + std::to_string(kInterfaceObjectCap) + " elements");
  out.element = xml.name();
  for (const auto& a : xml.attributes()) out.attributes.emplace_back(a.name(), a.value());
  for (const auto& child : xml.children()) {
    if (child.type() != pugi::node_element) continue;  // text and comments between elements say nothing
    const std::string_view e = child.name();
    const bool allowed = isViewElement(e) || (e == "property" && isViewElement(out.element));
    if (!allowed)
      return interfaceError(interface_error::Invalid, "<" + std::string(e) + "> cannot stand in <" + out.element + ">");
    // The child is filled in place. The reference to it stays valid because the recursion appends
    // to the child's own lists and not to this one.
    out.children.emplace_back();
    if (auto s = convert(child, depth + 1, count, out.children.back()); !s) return s;
  }
  return {};
}

std::optional<double> number(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  // The whole text has to be the number: "12px" stops early at p and is refused, and so are an
  // empty text, infinities and values beyond 100000 either way.
  if (ec != std::errc() || p != end || !std::isfinite(v) || std::fabs(v) > 100000) return std::nullopt;
  return v;
}

std::optional<bool> boolean(const std::string& text) {
  if (text == "true" || text == "yes") return true;
  if (text == "false" || text == "no") return false;
  return std::nullopt;
}

// "#rrggbb" or "#rrggbbaa".
std::optional<Color> color(const std::string& text) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
  // Alpha starts at 1 and stays so for the six-digit form. "#ff8000" fills three channels with 1,
  // 128/255 and 0; two more digits would fill the fourth.
  double channels[4] = {0, 0, 0, 1};
  for (size_t i = 1, c = 0; i < text.size(); i += 2, ++c) {
    const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channels[c] = (hi * 16 + lo) / 255.0;
  }
  return Color{channels[0], channels[1], channels[2], channels[3]};
}

// "x y width height", sizes not negative.
std::optional<Rect> rect(const std::string& text) {
  double v[4];
  size_t pos = 0;
  for (double& d : v) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    // With no further space the number runs to the end of the text. When fewer than four are
    // given, the cut is empty and number() refuses it.
    const size_t end = std::min(text.find(' ', pos), text.size());
    auto n = number(text.substr(pos, end - pos));
    if (!n) return std::nullopt;
    d = *n;
    pos = end;
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // A fifth word leaves pos short of the end, so the text is refused rather than cut to four
  // numbers.
  if (pos != text.size() || v[2] < 0 || v[3] < 0) return std::nullopt;
  return Rect(v[0], v[1], v[2], v[3]);
}

std::optional<TextAlignment> alignment(const std::string& text) {
  if (text == "left") return TextAlignment::Left;
  if (text == "center") return TextAlignment::Center;
  if (text == "right") return TextAlignment::Right;
  return std::nullopt;
}

// Trait names separated by spaces ("button switch"); "none" or nothing for no traits.
std::optional<AccessibilityTrait> traits(const std::string& text) {
  static const std::array<std::pair<std::string_view, AccessibilityTrait>, 8> names{{
      {"none", AccessibilityTrait::None},
      {"button", AccessibilityTrait::Button},
      {"switch", AccessibilityTrait::Switch},
      {"header", AccessibilityTrait::Header},
      {"image", AccessibilityTrait::Image},
      {"staticText", AccessibilityTrait::StaticText},
      {"modal", AccessibilityTrait::Modal},
      {"busy", AccessibilityTrait::Busy},
  }};
  // Words are combined with |, so "button switch" yields both. One unknown word refuses the whole
  // list, and the view then keeps the traits it had.
  AccessibilityTrait out = AccessibilityTrait::None;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::string_view word = rest.substr(0, rest.find(' '));
    rest.remove_prefix(word.size());
    auto it = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == word; });
    if (it == names.end()) return std::nullopt;
    out = out | it->second;
  }
  return out;
}

// One instantiation: what the views need once they all exist.
struct Build {
  const InterfaceFile& file;
  InterfaceOwner* owner;
  const Bundle* bundle;
  std::map<std::string, std::shared_ptr<View>> ids;
  std::vector<std::pair<std::string, std::shared_ptr<View>>> outlets;
  // The target stays a name until connect(), since the view it names may not exist yet when the
  // button is made.
  struct PendingAction {
    std::shared_ptr<Button> button;
    std::string name, target;
  };
  std::vector<PendingAction> actions;

  void problem(const std::string& what) const { log("interface file " + file.name() + ": " + what); }

  std::optional<Image> image(const std::string& name) const {
    if (!bundle) return std::nullopt;
    auto img = bundle->imageNamed(name);
    if (!img) problem("no image \"" + name + "\"");
    return img;
  }

  // Builds the view and its subtree depth first. A null result drops the node with all its
  // children, whose outlets and ids are then never recorded; the siblings are still built.
  std::shared_ptr<View> make(const InterfaceFile::Node& node) {
    const ViewKind kind = kindOf(node.element);
    const std::string* cls = node.attribute("class");
    const InterfaceClass* registered = nullptr;
    if (cls) {
      auto it = registry().find(*cls);
      // A registered class counts only on its own element: one registered for buttons is not found
      // on a label. It is looked up before the built-in names, which fall through to the element's
      // default type below.
      if (it != registry().end() && it->second.kind == kind && it->second.make) {
        registered = &it->second;
      } else if (*cls != "View" && *cls != "ImageView" && *cls != "Label" && *cls != "Button") {
        problem("no class \"" + *cls + "\" for <" + node.element + ">; the object is left out");
        return nullptr;
      }
    }
    std::shared_ptr<View> view;
    if (registered) view = registered->make();
    else if (kind == ViewKind::Image) view = std::make_shared<ImageView>();
    else if (kind == ViewKind::Label) view = std::make_shared<Label>();
    else if (kind == ViewKind::Button) view = std::make_shared<Button>();
    else view = std::make_shared<View>();
    if (!view) return nullptr;

    // Attributes come after the view is made, so they override the initial values of its class,
    // and before the children and properties, which are handled in file order.
    apply(node, *view);
    for (const auto& child : node.children) {
      if (child.element == "property") {
        property(child, *view, registered);
        continue;
      }
      if (auto sub = make(child)) view->addSubview(sub);
    }
    return view;
  }

  // Sets what stands by itself at once and gathers the text parts, which are set after the loop.
  // The casts look at the real object, so a registered class derived from Button takes the button
  // attributes too. An unusable value is logged and leaves the view's value as it was.
  void apply(const InterfaceFile::Node& node, View& view) {
    auto* label = dynamic_cast<Label*>(&view);
    auto* button = dynamic_cast<Button*>(&view);
    // Text attributes are gathered first: a title is one call with its font and colour.
    Font font, selectedFont;
    std::optional<Color> titleColor, selectedTitleColor;
    std::optional<std::string> title, selectedTitle;
    bool fontGiven = false;
    for (const auto& [name, value] : node.attributes) {
      auto bad = [&, &name = name, &value = value] {
        problem("<" + node.element + "> " + name + "=\"" + value + "\" is not usable");
      };
      if (name == "class" || name == "id") continue;
      if (name == "restorationIdentifier") view.restorationIdentifier = value;
      else if (name == "outlet") outlets.emplace_back(value, view.shared_from_this());
      else if (name == "frame") {
        if (auto r = rect(value)) view.setFrame(*r);
        else bad();
      } else if (name == "background") {
        if (auto c = color(value)) view.setBackgroundColor(*c);
        else bad();
      } else if (name == "alpha") {
        if (auto n = number(value)) view.setAlpha(*n);
        else bad();
      } else if (name == "hidden") {
        if (auto b = boolean(value)) view.setHidden(*b);
        else bad();
      } else if (name == "interaction") {
        if (auto b = boolean(value)) view.setUserInteractionEnabled(*b);
        else bad();
      } else if (name == "cornerRadius") {
        if (auto n = number(value); n && *n >= 0) view.layer().setCornerRadius(*n);
        else bad();
      } else if (name == "borderWidth") {
        if (auto n = number(value); n && *n >= 0) view.layer().setBorderWidth(*n);
        else bad();
      } else if (name == "borderColor") {
        if (auto c = color(value)) view.layer().setBorderColor(*c);
        else bad();
      } else if (name == "accessibilityLabel") {
        view.setAccessibilityLabel(value);
      } else if (name == "accessibilityHint") {
        view.setAccessibilityHint(value);
      } else if (name == "accessibilityTraits") {
        if (auto t = traits(value)) view.setAccessibilityTraits(*t);
        else bad();
      } else if (name == "accessibilityHidden") {
        if (auto b = boolean(value)) view.setAccessibilityHidden(*b);
        else bad();
      } else if (name == "image" && (button || dynamic_cast<ImageView*>(&view))) {
        auto img = image(value);
        if (button) button->setImage(std::move(img));
        else static_cast<ImageView&>(view).setImage(std::move(img));
      } else if (name == "selectedImage" && button) {
        button->setImage(image(value), ControlState::Selected);
      } else if (name == "fontSize" && (label || button)) {
        if (auto n = number(value); n && *n > 0 && *n <= 200) font.size = selectedFont.size = *n, fontGiven = true;
        else bad();
      } else if (name == "bold" && (label || button)) {
        if (auto b = boolean(value)) font.bold = selectedFont.bold = *b, fontGiven = true;
        else bad();
      } else if (name == "text" && label) {
        title = value;
      } else if ((name == "textColor" && label) || (name == "titleColor" && button)) {
        if (auto c = color(value)) titleColor = c;
        else bad();
      } else if (name == "align" && label) {
        if (auto a = alignment(value)) label->setTextAlignment(*a);
        else bad();
      } else if (name == "lines" && label) {
        // Whole numbers only: 2.5 is refused rather than rounded down, and the cap of 1000 keeps
        // the cast to int in range.
        if (auto n = number(value); n && *n >= 0 && *n <= 1000 && *n == std::floor(*n))
          label->setNumberOfLines(static_cast<int>(*n));
        else bad();
      } else if (name == "title" && button) {
        title = value;
      } else if (name == "selectedTitle" && button) {
        selectedTitle = value;
      } else if (name == "selectedTitleColor" && button) {
        if (auto c = color(value)) selectedTitleColor = c;
        else bad();
      } else if (name == "selected" && button) {
        if (auto b = boolean(value)) button->setSelected(*b);
        else bad();
      } else if (name == "action" && button) {
        // Without a target attribute the action goes to the file's owner. shared_from_this() needs
        // the view to be held by a shared_ptr already, which make() ensures.
        const std::string* target = node.attribute("target");
        actions.push_back(
            {std::static_pointer_cast<Button>(view.shared_from_this()), value, target ? *target : "owner"});
      } else if (name == "target" && button) {
        // Read with the action.
      } else {
        problem("<" + node.element + "> has no attribute " + name + "; it is ignored");
      }
    }
    // Recorded after the attributes and before the children. When two views share an id, the one
    // built later takes it.
    if (const std::string* id = node.attribute("id")) ids[*id] = view.shared_from_this();
    if (label) {
      // Only the parts given are set, so a registered label keeps the rest of its own look. The
      // font is one unit: bold alone also sets the default size 17.
      if (title) label->setText(*title);
      if (fontGiven) label->setFont(font);
      if (titleColor) label->setTextColor(*titleColor);
    }
    if (button) {
      const Color normalColor = titleColor.value_or(Color{0, 0, 0, 1});
      // Any one of the three sets the whole title, with black, the default font or an empty text
      // for what is missing.
      if (title || fontGiven || titleColor) button->setTitle(title.value_or(""), font, normalColor);
      // The selected title borrows what it lacks: selectedTitleColor alone shows the normal text
      // in the new colour.
      if (selectedTitle || selectedTitleColor)
        button->setTitle(selectedTitle.value_or(title.value_or("")), selectedFont,
                         selectedTitleColor.value_or(normalColor), ControlState::Selected);
    }
  }

  void property(const InterfaceFile::Node& node, View& view, const InterfaceClass* cls) {
    const std::string* name = node.attribute("name");
    if (!name) {
      problem("<property> without a name is ignored");
      return;
    }
    std::optional<PropertyValue> value;
    // The first of number, color, bool and string that is present decides the type. If its value
    // does not parse, the others are not tried and the property is ignored.
    if (const std::string* n = node.attribute("number")) {
      if (auto v = number(*n)) value = *v;
    } else if (const std::string* c = node.attribute("color")) {
      if (auto v = color(*c)) value = *v;
    } else if (const std::string* b = node.attribute("bool")) {
      if (auto v = boolean(*b)) value = *v;
    } else if (const std::string* s = node.attribute("string")) {
      value = *s;
    }
    if (!value) {
      problem("<property name=\"" + *name + "\"> has no usable value; it is ignored");
      return;
    }
    if (!cls || !cls->setProperty || !cls->setProperty(view, *name, *value))
      problem("the object has no property " + *name + " of that type; it is ignored");
  }

  // Runs once all views exist. Outlets go first, so an owner asked for an action has already been
  // offered the views it may need.
  void connect() {
    for (const auto& [name, view] : outlets) {
      if (!owner) problem("outlet " + name + " has no owner to connect to");
      else if (!owner->connectOutlet(name, view)) problem("the owner has no outlet " + name);
    }
    for (const auto& a : actions) {
      InterfaceOwner* target = nullptr;
      // "owner" is reserved: a view with that id cannot be reached as a target.
      if (a.target == "owner") {
        target = owner;
      } else if (auto it = ids.find(a.target); it != ids.end()) {
        // A view serves as target when its class also implements InterfaceOwner; the cast gives
        // null for the others, and the action is reported as missing.
        target = dynamic_cast<InterfaceOwner*>(it->second.get());
      }
      std::function<void(Button&)> action = target ? target->actionNamed(a.name) : nullptr;
      if (!action) {
        problem("no action " + a.name + " on the target " + a.target);
        continue;
      }
      a.button->setTouchUpInside(std::move(action));
    }
  }
};

}  // namespace

void registerInterfaceClass(const std::string& name, InterfaceClass cls) { registry()[name] = std::move(cls); }

// The pointer leads into the node and holds as long as the node is neither changed nor destroyed;
// null means the attribute is absent, which differs from an empty value.
const std::string* InterfaceFile::Node::attribute(std::string_view name) const {
  for (const auto& [n, v] : attributes)
    if (n == name) return &v;
  return nullptr;
}

Result<InterfaceFile> InterfaceFile::parse(std::string_view text, std::string name) {
  if (text.size() > kInterfaceFileCap)
    return interfaceError(interface_error::TooLarge, "larger than " + std::to_string(kInterfaceFileCap) + " bytes");
  if (!validUtf8(text)) return interfaceError(interface_error::NotXml, "not UTF-8");
  pugi::xml_document doc;
  // No DOCTYPE processing: pugixml expands only the five predefined entities.
  const auto parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return interfaceError(interface_error::NotXml, std::string("not XML: ") + parsed.description());
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "interface")
    return interfaceError(interface_error::Invalid, "the root element is not <interface>");
  InterfaceFile file;
  file.name_ = std::move(name);
  // One counter for the whole file, property elements included: two objects of 300 elements each
  // exceed the cap of 512.
  size_t count = 0;
  for (const auto& child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    if (!isViewElement(child.name()))
      return interfaceError(interface_error::Invalid, "<" + std::string(child.name()) + "> cannot stand at the top");
    file.objects_.emplace_back();
    if (auto s = convert(child, 1, count, file.objects_.back()); !s) return s.error();
  }
  return file;
}

Result<InterfaceFile> InterfaceFile::load(const Bundle& bundle, const std::string& name) {
  // The name becomes one path component. A slash or a leading dot, as in "../x", could lead out of
  // the interfaces directory, so both are refused before the path is built.
  if (name.empty() || name.find('/') != std::string::npos || name.starts_with('.'))
    return interfaceError(interface_error::NotFound, "no interface file may be named \"" + name + "\"");
  const std::string path = files::join(files::join(bundle.resourcesDir(), "interfaces"), name + ".xml");
  auto bytes = files::readRegular(path, kInterfaceFileCap);
  if (!bytes) {
    if (files::isTooLarge(bytes.error()))
      return interfaceError(interface_error::TooLarge,
                            path + " is larger than " + std::to_string(kInterfaceFileCap) + " bytes");
    return interfaceError(interface_error::Unreadable, bytes.error().describe());
  }
  // A successful read without bytes means there is no such file, which is kept apart from one that
  // exists and cannot be read.
  if (!bytes.value()) return interfaceError(interface_error::NotFound, "no file " + path);
  return parse(*bytes.value(), name);
}

std::vector<std::shared_ptr<View>> InterfaceFile::instantiate(InterfaceOwner* owner, const Bundle* bundle) const {
  Build build{*this, owner, bundle, {}, {}, {}};
  std::vector<std::shared_ptr<View>> out;
  // Nodes that gave no view are skipped, so the result can be shorter than objects() and positions
  // need not match.
  for (const auto& node : objects_)
    if (auto view = build.make(node)) out.push_back(std::move(view));
  build.connect();
  return out;
}

std::optional<std::vector<std::shared_ptr<View>>> loadInterface(const std::string& name, InterfaceOwner* owner) {
  if (!installed()) {
    log("interface file " + name + ": no platform to load it from");
    return std::nullopt;
  }
  auto file = InterfaceFile::load(mainBundle(), name);
  if (!file) {
    log("interface file " + name + " not loaded: " + file.error().message);
    return std::nullopt;
  }
  // A file without objects gives an empty list here, not nullopt.
  return file.value().instantiate(owner, &mainBundle());
}

}  // namespace platform::ui
