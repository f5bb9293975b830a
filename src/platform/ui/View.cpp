/*
 * Keeps the state of each view and passes changes on to the peer that draws it. A setter stores
 * the new value first and then tells the peer, so a view without a peer, as when no backend is
 * installed, still answers with the right values. The tree is held by shared pointers downward and
 * weak ones upward, and a view has at most one superview.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/UiBackend.h"

namespace platform::ui {
namespace {

std::unique_ptr<ViewPeer> peerFor(ViewKind kind) {
  UiBackend* b = backend();
  return b ? b->makeViewPeer(kind) : nullptr;
}

}  // namespace

// A second transition under the same key replaces the first in the map, yet the peer is told of
// both.
void Layer::addAnimation(const Transition& transition, const std::string& key) {
  animations_[key] = transition;
  if (auto* p = owner_.peer()) p->transitionAdded(transition);
}

std::optional<Transition> Layer::animationForKey(const std::string& key) const {
  auto it = animations_.find(key);
  if (it == animations_.end()) return std::nullopt;
  return it->second;
}

void Layer::setCornerRadius(double r) {
  cornerRadius_ = r;
  if (auto* p = owner_.peer()) p->cornerRadiusChanged(r);
}

// Width and color travel together because the peer takes them in one call; the one-value setters
// in the header pass the stored other half.
void Layer::setBorder(double width, const Color& color) {
  borderWidth_ = width;
  borderColor_ = color;
  if (auto* p = owner_.peer()) p->borderChanged(width, color);
}

View::View(const Rect& frame) : View(ViewKind::Plain, peerFor(ViewKind::Plain), frame) {}

// The peer learns the starting frame here because no setter has run yet; the other properties
// start at their defaults and are not sent.
View::View(ViewKind kind, std::unique_ptr<ViewPeer> peer, const Rect& frame)
    : kind_(kind), peer_(std::move(peer)), frame_(frame), layer_(*this) {
  if (peer_) peer_->frameChanged(frame_);
}

View::~View() {
  // Subviews outlive us only if someone else holds them; they lose their parent.
  for (auto& child : subviews_) child->superview_.reset();
}

void View::setFrame(const Rect& frame) {
  frame_ = frame;
  if (peer_) peer_->frameChanged(frame);
}

// Out-of-range values are clamped, so 1.5 is stored and sent as 1. The generation rises even when
// the value stays the same.
void View::setAlpha(double alpha) {
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  ++alphaGeneration_;
  if (peer_) peer_->alphaChanged(alpha_, currentAnimation());
  noteAnimatedChange(*this);
}

void View::setHidden(bool hidden) {
  hidden_ = hidden;
  if (peer_) peer_->hiddenChanged(hidden);
}

void View::setBackgroundColor(const Color& color) {
  background_ = color;
  if (peer_) peer_->backgroundChanged(color);
}

// Adding a view that is already a subview takes it out and appends it again, which brings it to
// the front; Window relies on this to restack. With three other subviews the child gets index 3.
// This view must be owned by a shared_ptr, or the child's superview_ stays empty.
void View::addSubview(const std::shared_ptr<View>& child) {
  if (!child || child.get() == this) return;
  child->removeFromSuperview();
  subviews_.push_back(child);
  child->superview_ = weak_from_this();
  if (peer_) peer_->subviewInserted(*child, subviews_.size() - 1);
}

// Also runs when a view moves to another superview or is raised, so detachGeneration_ rises then
// too.
void View::removeFromSuperview() {
  auto parent = superview_.lock();
  if (!parent) return;
  auto self = shared_from_this();  // keep alive while the parent lets go
  ++detachGeneration_;
  if (parent->peer_) parent->peer_->subviewRemoved(*this);
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  superview_.reset();
}

// The value is asked of the subclass at each call, not stored, so a subclass must call
// accessibilityChanged() itself when its value changes.
Accessibility View::accessibility() const {
  Accessibility a = accessibility_;
  a.value = accessibilityValue();
  return a;
}

void View::setAccessibilityLabel(std::optional<std::string> label) {
  accessibility_.label = std::move(label);
  accessibilityChanged();
}

void View::setAccessibilityHint(std::optional<std::string> hint) {
  accessibility_.hint = std::move(hint);
  accessibilityChanged();
}

void View::setAccessibilityTraits(AccessibilityTrait traits) {
  accessibility_.traits = traits;
  accessibilityChanged();
}

void View::setAccessibilityHidden(bool hidden) {
  accessibility_.hidden = hidden;
  accessibilityChanged();
}

void View::accessibilityChanged() {
  if (peer_) peer_->accessibilityChanged(accessibility());
}

void View::setUserInteractionEnabled(bool on) {
  interaction_ = on;
  if (peer_) peer_->userInteractionChanged(on);
}

// As on the phone, an image view takes no touches: the page under the splash stays usable.
ImageView::ImageView(const Rect& frame, std::optional<Image> image)
    : View(ViewKind::Image, peerFor(ViewKind::Image), frame) {
  setUserInteractionEnabled(false);
  setImage(std::move(image));
}

// The peer gets the stored image_, since the argument has been moved from by then.
void ImageView::setImage(std::optional<Image> image) {
  image_ = std::move(image);
  if (peer()) peer()->imageChanged(image_);
}

TabBar::TabBar(const Rect& frame) : View(ViewKind::TabBar, peerFor(ViewKind::TabBar), frame) {}

}  // namespace platform::ui
