#pragma once
// What a backend draws for one view. The portable view model calls these
// after each change; the headless backend needs none (the model is its record).
#include <functional>
#include <optional>

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/ui/Animation.h"

namespace platform::ui {

class View;

enum class ViewKind { Plain, Image, TabBar, Web, Label, Button, ActivityIndicator };
struct TextContent;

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
};

}  // namespace platform::ui
