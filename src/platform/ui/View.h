#pragma once
// The portable view tree. Views are shared: a superview keeps its subviews,
// as do the controllers that name them.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ViewPeer.h"

namespace platform::ui {

enum class AutoresizingMask : unsigned { None = 0, FlexibleWidth = 1, FlexibleHeight = 2 };
inline AutoresizingMask operator|(AutoresizingMask a, AutoresizingMask b) {
  return static_cast<AutoresizingMask>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Corner radius, border and the transitions added under their keys.
class Layer {
 public:
  explicit Layer(View& owner) : owner_(owner) {}
  void addAnimation(const Transition& transition, const std::string& key);
  std::optional<Transition> animationForKey(const std::string& key) const;
  void setCornerRadius(double r);
  double cornerRadius() const { return cornerRadius_; }
  void setBorder(double width, const Color& color);
  void setBorderWidth(double width) { setBorder(width, borderColor_); }
  void setBorderColor(const Color& color) { setBorder(borderWidth_, color); }
  double borderWidth() const { return borderWidth_; }
  const Color& borderColor() const { return borderColor_; }

 private:
  View& owner_;
  std::map<std::string, Transition> animations_;
  double cornerRadius_ = 0, borderWidth_ = 0;
  Color borderColor_;
};

class View : public std::enable_shared_from_this<View> {
 public:
  explicit View(const Rect& frame = {});
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame);
  Rect bounds() const { return {0, 0, frame_.size.width, frame_.size.height}; }

  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  const Color& backgroundColor() const { return background_; }
  void setBackgroundColor(const Color& color);
  AutoresizingMask autoresizingMask() const { return autoresizing_; }
  void setAutoresizingMask(AutoresizingMask mask) { autoresizing_ = mask; }
  // Off: touches pass through to the views below, as for every image view.
  bool isUserInteractionEnabled() const { return interaction_; }
  void setUserInteractionEnabled(bool on);

  Layer& layer() { return layer_; }
  const Layer& layer() const { return layer_; }

  // Appends above the current subviews; a view moves from its old superview.
  void addSubview(const std::shared_ptr<View>& child);
  void removeFromSuperview();
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<View> superview() const { return superview_.lock(); }

  ViewKind kind() const { return kind_; }
  ViewPeer* peer() const { return peer_.get(); }

  // The name an interface file gives a top-level view, by which code looks it up.
  std::string restorationIdentifier;

  // What a screen reader says of the view and how it treats it.
  Accessibility accessibility() const;
  AccessibilityTrait accessibilityTraits() const { return accessibility_.traits; }
  void setAccessibilityLabel(std::optional<std::string> label);
  void setAccessibilityHint(std::optional<std::string> hint);
  void setAccessibilityTraits(AccessibilityTrait traits);
  void removeAccessibilityTraits(AccessibilityTrait traits) {
    setAccessibilityTraits(accessibility_.traits & ~traits);
  }
  void setAccessibilityHidden(bool hidden);

  // Bumped on every alpha change, so an animation can tell it was overridden.
  unsigned alphaGeneration() const { return alphaGeneration_; }
  // Bumped on every removal from a superview.
  unsigned detachGeneration() const { return detachGeneration_; }

 protected:
  // Subclasses with a backend peer of their own kind.
  View(ViewKind kind, std::unique_ptr<ViewPeer> peer, const Rect& frame);
  // A switch's on or off; nullopt for a view that has no value.
  virtual std::optional<bool> accessibilityValue() const { return std::nullopt; }
  // Tells the peer after a change of anything accessibility() reports.
  void accessibilityChanged();

 private:
  friend class Layer;
  ViewKind kind_;
  std::unique_ptr<ViewPeer> peer_;
  Rect frame_;
  double alpha_ = 1;
  bool hidden_ = false, interaction_ = true;
  Color background_ = Color::clear();
  AutoresizingMask autoresizing_ = AutoresizingMask::None;
  Layer layer_;
  Accessibility accessibility_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  unsigned alphaGeneration_ = 0, detachGeneration_ = 0;
};

class ImageView : public View {
 public:
  explicit ImageView(const Rect& frame = {}, std::optional<Image> image = std::nullopt);
  const std::optional<Image>& image() const { return image_; }
  void setImage(std::optional<Image> image);

 private:
  std::optional<Image> image_;
};

// The bar of a tab bar controller.
class TabBar : public View {
 public:
  explicit TabBar(const Rect& frame = {});
};

}  // namespace platform::ui
