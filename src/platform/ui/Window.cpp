/*
 * Runs what a window shows: a root controller, the controllers presented over it and a queue of
 * toasts. Presentations and dismissals are queued in requests_, and pump() starts one whenever
 * transitioning_ is false; the callback that ends a transition clears the flag and pumps again.
 * What is presented forms a chain of presented_ links from root_, and the subviews follow it: root
 * view, presented views from the bottom up, then the toast. Appearance calls go out only while
 * visible_ is set.
 */
#include "platform/ui/Window.h"

#include <cmath>

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/ui/Animation.h"
#include "platform/ui/UiBackend.h"

namespace platform::ui {
namespace {

const char* name(ModalPresentationStyle style) {
  return style == ModalPresentationStyle::FullScreen ? "fullScreen" : "overCurrentContext";
}

// Duration counts milliseconds and the animation takes seconds: 250 becomes 0.25.
AnimationSpec transitionAnimation(Duration d) {
  AnimationSpec animation;
  animation.duration = static_cast<double>(d.count()) / 1000.0;
  animation.timing = TimingFunction::EaseOut;
  return animation;
}

}  // namespace

Window::Window(const Rect& frame) : View(frame) {
  if (auto* b = backend()) windowPeer_ = b->makeWindowPeer(*this);
}

Window::~Window() = default;

// The old root gets its disappearance calls around the removal of its view, before the new root
// gets any appearance call. Setting the current root again does nothing.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  auto old = root_;
  if (old && visible_) old->beginAppearance(false);
  if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
  if (old && visible_) old->endAppearance(false);
  root_ = std::move(controller);
  // What is presented stays up over the new root: an alert is never lost to a root change.
  if (old && old->presented_ && root_) {
    // Both links must move: the chain is walked down through presented_, while a dismissal finds
    // the controller below through presenting_.
    root_->presented_ = std::move(old->presented_);
    root_->presented_->presenting_ = root_;
  }
  trace().emit("screen", {{"root", root_ ? root_->debugName() : "none"}});
  if (!root_) {
    if (windowPeer_) windowPeer_->contentChanged(nullptr);
    return;
  }
  if (visible_) root_->beginAppearance(true);
  auto content = root_->view();
  content->setFrame(bounds());
  addSubview(content);
  // addSubview has just put the new root's view on top. With an alert and a toast up, the order is
  // alert, toast, root; restacking makes it root, alert, toast.
  restack();
  if (windowPeer_) windowPeer_->contentChanged(content.get());
  if (visible_) root_->endAppearance(true);
}

void Window::setBackgroundColor(const Color& color) {
  View::setBackgroundColor(color);
  if (windowPeer_) windowPeer_->backgroundChanged(color);
}

// A root set before this call got no appearance calls, so it gets them here, around the window
// peer's present(). Later calls only set key_.
void Window::makeKeyAndVisible() {
  key_ = true;
  if (visible_) return;
  visible_ = true;
  if (root_) root_->beginAppearance(true);
  if (windowPeer_) windowPeer_->present();
  if (root_) root_->endAppearance(true);
}

// Without a window peer there is no frame to wait for, so `done` runs before this returns.
void Window::afterFirstFrame(std::function<void()> done) {
  if (!done) return;
  if (windowPeer_) windowPeer_->afterFirstFrame(std::move(done));
  else done();
}

// Lists the presented controllers from the bottom up, without the root. Empty when there is no
// root.
std::vector<std::shared_ptr<ViewController>> Window::presentedStack() const {
  std::vector<std::shared_ptr<ViewController>> out;
  for (auto c = root_ ? root_->presented_ : nullptr; c; c = c->presented_) out.push_back(c);
  return out;
}

std::shared_ptr<ViewController> Window::topViewController() const {
  auto stack = presentedStack();
  return stack.empty() ? root_ : stack.back();
}

// Counts presentations only; queued dismissals share the same list.
size_t Window::waitingPresentations() const {
  size_t n = 0;
  for (const auto& r : requests_) n += r.present ? 1 : 0;
  return n;
}

bool Window::isWaiting(const ViewController& c) const {
  for (const auto& r : requests_)
    if (r.present && r.controller.get() == &c) return true;
  return false;
}

// Drops the request with its completion, which is not run. The queue is pumped because the
// withdrawn request may have been holding back a later one.
bool Window::withdrawWaitingPresentation(const ViewController& controller) {
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if (it->present && it->controller.get() == &controller) {
      trace().emit("present", {{"controller", controller.debugName()}, {"phase", "withdrawn"}});
      requests_.erase(it);
      pump();
      return true;
    }
  }
  return false;
}

// A refused request is dropped and its completion does not run. An accepted one holds its
// presenter weakly, so waiting in the queue does not keep that screen alive.
void Window::requestPresentation(ViewController& from, std::shared_ptr<ViewController> controller, bool animated,
                                 std::function<void()> completion) {
  if (!controller || controller.get() == &from || controller == root_ || controller->parent() ||
      controller->presenting_.lock() || isWaiting(*controller)) {
    log(">>>>>> presentViewController - " + (controller ? controller->debugName() : std::string("nothing")) +
        " cannot be presented: it is already on screen, waiting, or part of another controller");
    return;
  }
  // Worked out before the request is queued, or it would count itself as waiting. It only decides
  // the trace line; pump() makes the real choice.
  const bool waits = transitioning_ || waitingPresentations() > 0 || &from.topmostParent() != topViewController().get();
  if (waits)
    trace().emit("present", {{"controller", controller->debugName()}, {"presenter", from.debugName()},
                             {"phase", "waiting"}});
  requests_.push_back({true, from.weak_from_this(), std::move(controller), animated, std::move(completion)});
  pump();
}

void Window::requestDismissal(ViewController& from, bool animated, std::function<void()> completion) {
  requests_.push_back({false, from.weak_from_this(), nullptr, animated, std::move(completion)});
  pump();
}

// Example: X covers A, and the queue holds "present B from A", then "dismiss from A". B must wait
// because the top is X, so the scan goes on and starts the dismissal. When that ends, A is on top
// again and the next pump presents B.
void Window::pump() {
  // Requests run one transition at a time. Presentations keep their order
  // among themselves; a dismissal may pass one that waits (it is what the
  // waiting one waits for).
  bool progress = true;
  // Each started request ends the scan, since erasing invalidates the iterator. A dismissal with
  // nothing to take away sets no transition, so the loop then scans again from the front.
  while (progress && !transitioning_) {
    progress = false;
    bool presentWaits = false;
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
      if (!it->present) {
        // Taken out of the queue before it starts, because the controller's own code runs during
        // the start and may queue more requests.
        Request r = std::move(*it);
        requests_.erase(it);
        startDismissal(std::move(r));
        progress = true;
        break;
      }
      if (presentWaits) continue;
      auto top = topViewController();
      auto from = it->from.lock();
      if (root_ && (!from || from->window() != this)) {
        // Its presenter left the window while it waited: it goes on the root, in its turn.
        log(">>>>>> presentViewController - the presenter of " + it->controller->debugName() +
            " is gone; it is presented on " + root_->debugName());
        it->from = root_;
        from = root_;
      }
      if (top && from && &from->topmostParent() == top.get()) {
        Request r = std::move(*it);
        requests_.erase(it);
        startPresentation(std::move(r));
        progress = true;
        break;
      }
      // From here on only dismissals may start in this scan, so a later presentation can't
      // overtake this one.
      presentWaits = true;
    }
  }
}

// Called from pump() once the presenter is known to be the top controller. The links and
// transitioning_ are set before c->view(), since loading the view may make requests of its own:
// they see `c` as the top and wait.
void Window::startPresentation(Request r) {
  auto presenter = topViewController();
  auto c = r.controller;
  presenter->presented_ = c;
  c->presenting_ = presenter;
  transitioning_ = true;
  const bool full = c->presentationStyle_ == ModalPresentationStyle::FullScreen;
  trace().emit("present", {{"controller", c->debugName()}, {"presenter", presenter->debugName()},
                           {"style", name(c->presentationStyle_)}, {"animated", r.animated}, {"phase", "shown"}});
  auto view = c->view();
  view->setFrame(bounds());
  addSubview(view);
  // The new view went on top, so a toast on screen is raised over it again.
  if (toastView_ && toastView_->superview()) addSubview(toastView_);
  modalChanged();
  // After it is in the window, so the controller can take the keyboard as it appears.
  if (visible_) {
    if (full) presenter->beginAppearance(false);
    c->beginAppearance(true);
  }

  // Holds both controllers until the transition ends. `full` is read once, so the presenter's end
  // call matches its begin call even if the style changes meanwhile.
  auto finish = liveness_.guard([this, c, presenter, full, completion = std::move(r.completion)](bool) {
    if (visible_) {
      c->endAppearance(true);
      if (full) presenter->endAppearance(false);
    }
    transitioning_ = false;
    // What input can reach now is drawn: tests that click wait for this, not for time.
    std::weak_ptr<ViewController> shown = c;
    // Checks again when the frame has been drawn, as the controller may have been dismissed by
    // then.
    auto onScreen = [shown] {
      if (auto on = shown.lock(); on && on->presentingViewController())
        trace().emit("present", {{"controller", on->debugName()}, {"phase", "onScreen"}});
    };
    if (windowPeer_ && visible_) windowPeer_->afterNextFrame(std::move(onScreen));
    else onScreen();
    // The flag is already clear, so a presentation requested by the completion can start at once;
    // the pump() after it then finds a transition running and does nothing.
    if (completion) completion();
    pump();
  });
  if (r.animated) {
    // Set outside the animation, so the fade starts from fully transparent.
    view->setAlpha(0);
    animate(transitionAnimation(kPresentDuration), [&view] { view->setAlpha(1); }, std::move(finish));
  } else {
    // Posted rather than called, so the completion doesn't run inside the caller's own request.
    mainQueue().post([finish = std::move(finish)]() mutable { finish(true); });
  }
}

// With A over the root and B over A: a dismissal from the root takes A and B, one from A takes B,
// and one from B, which presents nothing, takes B itself. A child of a container counts as its
// topmost parent.
void Window::startDismissal(Request r) {
  auto from = r.from.lock();
  std::shared_ptr<ViewController> target;
  if (from && from->window() == this) {
    ViewController& owner = from->topmostParent();
    if (owner.presented_) target = owner.presented_;
    else if (owner.presenting_.lock()) target = std::static_pointer_cast<ViewController>(owner.shared_from_this());
  }
  // Nothing to take away, or the requester is gone: the completion is still posted, and no
  // transition begins.
  if (!target) {
    if (r.completion) mainQueue().post(std::move(r.completion));
    return;
  }
  auto below = target->presenting_.lock();
  // Collected up front, because the finish callback cuts the links it would be walking. Calls go
  // through it in reverse, so the topmost controller hears first.
  std::vector<std::shared_ptr<ViewController>> chain;
  for (auto c = target; c; c = c->presented_) chain.push_back(c);
  transitioning_ = true;
  const bool full = target->presentationStyle_ == ModalPresentationStyle::FullScreen;
  trace().emit("dismiss", {{"controller", target->debugName()}, {"animated", r.animated}});
  if (visible_) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearance(false);
    if (full && below) below->beginAppearance(true);
  }

  auto finish = liveness_.guard([this, chain, below, full, completion = std::move(r.completion)](bool) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const auto& c = *it;
      if (c->isViewLoaded()) {
        c->view()->removeFromSuperview();
        // The fade left the view at 0; without this a controller presented again without animation
        // would be invisible. It comes after the removal, so the view doesn't flash back.
        c->view()->setAlpha(1);
      }
      c->presented_.reset();
      c->presenting_.reset();
      if (visible_) c->endAppearance(false);
    }
    if (below) {
      // Ends the chain at the presenter, so modalChanged() below and the next pump() see it as the
      // top.
      below->presented_.reset();
      if (full && visible_) below->endAppearance(true);
    }
    transitioning_ = false;
    trace().emit("dismissed", {{"controller", chain.front()->debugName()}});
    modalChanged();
    if (completion) completion();
    pump();
  });
  if (r.animated) {
    animate(
        transitionAnimation(kDismissDuration),
        [&chain] {
          for (const auto& c : chain)
            if (c->isViewLoaded()) c->view()->setAlpha(0);
        },
        std::move(finish));
  } else {
    mainQueue().post([finish = std::move(finish)]() mutable { finish(true); });
  }
}

// Works by adding each view again from the bottom up, each landing above the one before. The toast
// comes last, and only if it is on screen.
void Window::restack() {
  for (const auto& c : presentedStack())
    if (c->isViewLoaded()) addSubview(c->view());
  if (toastView_ && toastView_->superview()) addSubview(toastView_);
  modalChanged();
}

// Tells the peer which view blocks the rest: that of the topmost presented controller, or null
// when there is none. An unloaded view counts as none, so that asking doesn't load it.
void Window::modalChanged() {
  if (!windowPeer_) return;
  auto stack = presentedStack();
  windowPeer_->modalViewChanged(stack.empty() || !stack.back()->isViewLoaded() ? nullptr
                                                                                : stack.back()->view().get());
}

// The front of toasts_ is the one on screen, so only a toast that finds the queue empty starts the
// display. Two toasts of 1000 ms sent together show one after the other and end after about 2000
// ms.
void Window::showToast(Toast toast) {
  toasts_.push_back(std::move(toast));
  if (toasts_.size() == 1) showNextToast();
}

// Shows the front toast and sets the timer that removes it and calls this again. On an empty queue
// the toast view leaves the window but is kept for the next toast.
void Window::showNextToast() {
  if (toasts_.empty()) {
    if (toastView_) toastView_->removeFromSuperview();
    return;
  }
  const Toast& t = toasts_.front();
  if (!toastView_) {
    // Made with the first toast: a window that shows none pays nothing.
    toastView_ = std::make_shared<View>(bounds());
    toastView_->setUserInteractionEnabled(false);
    if (auto* b = backend()) toastPeer_ = b->makeToastPeer(*this);
  }
  // Puts the view back in the window, or raises it above whatever was added since the last toast.
  addSubview(toastView_);
  if (toastPeer_) toastPeer_->show(*toastView_, t);
  trace().emit("toast", {{"text", t.text}, {"position", name(t.position)}, {"duration", t.duration.count()},
                         {"phase", "shown"}});
  toastEndsMs_ = clock().sinceStartMs() + static_cast<double>(t.duration.count());
  toastTimer_ = mainQueue().postAfter(t.duration, liveness_.guard([this] {
    toastTimer_.reset();
    trace().emit("toast", {{"text", toasts_.front().text}, {"phase", "gone"}});
    // Popped only now: while shown, the toast stays at the front, which keeps showToast() from
    // starting a second one.
    toasts_.pop_front();
    showNextToast();
  }));
}

// Rounded to whole milliseconds: an end at 5000 seen at 4200.4 gives 800. A timer that runs late
// gives 0, not a negative time.
std::optional<Duration> Window::toastRemaining() const {
  if (toasts_.empty() || !toastTimer_) return std::nullopt;
  const double left = std::max(0.0, toastEndsMs_ - clock().sinceStartMs());
  return Duration(static_cast<long>(std::llround(left)));
}

// Only the topmost controller is asked; if it declines, the ones beneath it are not tried. False
// without a root.
bool Window::performEscape() {
  // Not while a presentation moves: the screen that would take it is on its way in or out.
  if (transitioning_) return false;
  auto top = topViewController();
  return top && top->accessibilityPerformEscape();
}

}  // namespace platform::ui
