/*
 * Creates controllers' views on demand, finds the window they are in and sends appearance calls
 * down to the selected tab. Presenting and dismissing are only forwarded from here: the window
 * carries them out, and without one a presentation is dropped while a dismissal still runs its
 * completion. A tab bar controller keeps its selected child's view under the bar and forwards its
 * own appearance calls to that child.
 */
#include "platform/ui/ViewController.h"

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ui/Window.h"

namespace platform::ui {

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    // An override of loadView must store its view with setView before anything calls view(), or
    // loading starts over without end. The next line covers an override that stores none, so
    // viewDidLoad finds a view in place.
    loadView();
    if (!view_) view_ = std::make_shared<View>(device().screenBounds());
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() { setView(std::make_shared<View>(device().screenBounds())); }

void ViewController::beginAppearance(bool appearing) {
  if (appearing) viewWillAppear(false);
  else viewWillDisappear(false);
}

void ViewController::endAppearance(bool appearing) {
  if (appearing) viewDidAppear(false);
  else viewDidDisappear(false);
}

ViewController& ViewController::topmostParent() {
  ViewController* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

Window* ViewController::window() const {
  const ViewController* c = this;
  while (c->parent_) c = c->parent_;
  // Down the presentations to the one at the bottom: the window's root, or a root no more.
  for (auto below = c->presenting_.lock(); below; below = c->presenting_.lock()) {
    c = below.get();
    while (c->parent_) c = c->parent_;
  }
  // Looking for the window doesn't load the view; a controller whose view isn't loaded is simply
  // in no window.
  if (!c->view_) return nullptr;
  for (auto v = c->view_->superview(); v; v = v->superview())
    if (auto* w = dynamic_cast<Window*>(v.get())) return w;
  return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
  const ViewController* c = this;
  while (c->parent_) c = c->parent_;
  // Presentations are recorded on the top of the container chain, so a tab's child reports what
  // covers the whole tab bar controller.
  return c->presented_;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
  Window* w = window();
  if (!w) {
    log(">>>>>> presentViewController - " + debugName() + " is not in a window; " +
        (controller ? controller->debugName() : std::string("nothing")) + " is not shown");
    return;
  }
  w->requestPresentation(*this, std::move(controller), animated, std::move(completion));
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  Window* w = window();
  if (!w) {
    if (completion) mainQueue().post(std::move(completion));
    return;
  }
  w->requestDismissal(*this, animated, std::move(completion));
}

TabBarController::TabBarController() = default;

void TabBarController::loadView() {
  const Rect screen = device().screenBounds();
  auto root = std::make_shared<View>(screen);
  // The bar grows by the bottom inset: with an inset of 34 it is 83 high, and on a screen 800 high
  // it starts at 717.
  const double barHeight = kBarHeight + device().safeAreaInsets().bottom;
  tabBar_ = std::make_shared<TabBar>(Rect(0, screen.size.height - barHeight, screen.size.width, barHeight));
  root->addSubview(tabBar_);
  // Has to come before showSelected, which does nothing until the view is loaded.
  setView(root);
  showSelected();
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
  // Old children are released before the new ones are claimed, so a controller in both lists ends
  // up with this parent.
  for (auto& c : children_) c->setParent(nullptr);
  children_ = std::move(controllers);
  for (auto& c : children_) c->setParent(this);
  selected_ = 0;
  if (isViewLoaded()) showSelected();
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
  return selected_ < children_.size() ? children_[selected_] : nullptr;
}

void TabBarController::setSelectedIndex(size_t index) {
  if (index >= children_.size() || index == selected_) return;
  auto old = selectedViewController();
  if (visible_ && old) old->beginAppearance(false);
  // The loaded check keeps view() from creating a view just to remove it.
  if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
  if (visible_ && old) old->endAppearance(false);
  selected_ = index;
  showSelected();
}

void TabBarController::showSelected() {
  auto child = selectedViewController();
  if (!child || !isViewLoaded()) return;
  auto root = view();
  // While the container is off screen the child gets no calls here; they come later through the
  // container's own appearance calls.
  if (visible_) child->beginAppearance(true);
  auto childView = child->view();
  // The content goes below the bar, which stays on top.
  root->addSubview(childView);
  // Adding the bar again moves it to the end: bar, child becomes child, bar.
  if (tabBar_) root->addSubview(tabBar_);
  if (visible_) child->endAppearance(true);
}

void TabBarController::beginAppearance(bool appearing) {
  ViewController::beginAppearance(appearing);
  // The selection is read after the container's own callback, so a tab chosen in viewWillAppear
  // gets the call.
  if (auto c = selectedViewController()) c->beginAppearance(appearing);
}

void TabBarController::endAppearance(bool appearing) {
  visible_ = appearing;
  ViewController::endAppearance(appearing);
  if (auto c = selectedViewController()) c->endAppearance(appearing);
}

}  // namespace platform::ui
