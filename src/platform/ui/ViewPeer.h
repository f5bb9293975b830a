#pragma once
// What a backend draws for one view. The portable view model calls these
// after each change; the headless backend needs none (the model is its record).
#include <functional>
#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/ui/Animation.h"

namespace platform::ui {

class View;

enum class ViewKind { Plain, Image, TabBar, Web, Label, Button, ActivityIndicator };
struct TextContent;

// How a screen reader treats a view, as the phone's accessibility traits. A set of flags.
enum class AccessibilityTrait : unsigned {
  None = 0,
  Button = 1 << 0,
  Switch = 1 << 1,  // a button that turns something on or off; its value is the button's selected state
  Header = 1 << 2,
  Image = 1 << 3,
  StaticText = 1 << 4,
  Modal = 1 << 5,  // blocks what lies beneath it: the reader and the keyboard stay inside
  Busy = 1 << 6,   // loading; the reader says so
};
constexpr AccessibilityTrait operator|(AccessibilityTrait a, AccessibilityTrait b) {
  return static_cast<AccessibilityTrait>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr AccessibilityTrait operator&(AccessibilityTrait a, AccessibilityTrait b) {
  return static_cast<AccessibilityTrait>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr AccessibilityTrait operator~(AccessibilityTrait a) {
  return static_cast<AccessibilityTrait>(~static_cast<unsigned>(a) & 0x7fu);
}
constexpr bool has(AccessibilityTrait set, AccessibilityTrait trait) { return (set & trait) != AccessibilityTrait::None; }

// What a view tells assistive technology.
struct Accessibility {
  std::optional<std::string> label;  // nullopt: the view's own text, if it has one
  std::optional<std::string> hint;   // what the view does or says beyond its label
  AccessibilityTrait traits = AccessibilityTrait::None;
  bool hidden = false;               // decoration: neither the view nor its subviews are read
  std::optional<bool> value;         // a switch's on (true) or off
  bool operator==(const Accessibility&) const = default;
};

class ViewPeer {
 public:
  virtual ~ViewPeer() = default;
  virtual void frameChanged(const Rect& frame) = 0;
  // With an animation, the change is shown over its duration.
  virtual void alphaChanged(double alpha, const std::optional<AnimationSpec>& animation) = 0;
  virtual void hiddenChanged(bool hidden) = 0;
  virtual void backgroundChanged(const Color& color) = 0;
  virtual void cornerRadiusChanged(double /*radius*/) {}
  virtual void borderChanged(double /*width*/, const Color& /*color*/) {}
  virtual void transitionAdded(const Transition& transition) = 0;
  // The child's peer is already created; index is its place among the subviews.
  virtual void subviewInserted(View& child, size_t index) = 0;
  virtual void subviewRemoved(View& child) = 0;
  virtual void imageChanged(const std::optional<Image>& /*image*/) {}
  // Off: pointer input passes through the view and its subviews to what lies below.
  virtual void userInteractionChanged(bool /*enabled*/) {}
  // A label's text or a button's title, with its font, colour and alignment.
  virtual void textChanged(const TextContent& /*content*/) {}
  // A button's touch-up-inside; the backend calls it for a click released
  // inside the view. Empty: no action.
  virtual void tapHandlerChanged(std::function<void()> /*handler*/) {}
  // An activity indicator starts or stops spinning.
  virtual void animatingChanged(bool /*animating*/) {}
  // The view's label, hint, traits or value changed; a change of the value is announced.
  virtual void accessibilityChanged(const Accessibility& /*accessibility*/) {}
};

}  // namespace platform::ui
