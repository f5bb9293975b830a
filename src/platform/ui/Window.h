#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/Queue.h"
#include "platform/ui/Toast.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class Window;

// The backend's top-level window for one Window.
class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  // The root controller's view replaces the window's content.
  virtual void contentChanged(View* root) = 0;
  virtual void backgroundChanged(const Color& color) = 0;
  // The window is shown and takes the keyboard focus.
  virtual void present() = 0;
  // Only `top` (a presented controller's view, a subview of the window)
  // and what lies above it take pointer and key input now; null when
  // nothing is presented and the whole window does again.
  virtual void modalViewChanged(View* /*top*/) {}
  // `done` runs on the main queue once the window has been painted on screen
  // at least once (at once when it has been); backends that paint nothing
  // run it at once.
  virtual void afterFirstFrame(std::function<void()> done) { done(); }
  // `done` runs on the main queue once the window has painted what it shows
  // now; backends that paint nothing run it at once.
  virtual void afterNextFrame(std::function<void()> done) { done(); }
};

// The app's window; it shows the root controller's view over the whole
// screen, the presented controllers over it, and toasts above all.
class Window : public View {
 public:
  explicit Window(const Rect& frame);
  ~Window() override;

  void setRootViewController(std::shared_ptr<ViewController> controller);
  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setBackgroundColor(const Color& color);
  void makeKeyAndVisible();
  // Runs `done` once the window's content has reached the screen: what is
  // shown now is seen before what comes next is built.
  void afterFirstFrame(std::function<void()> done);
  bool isKeyWindow() const { return key_; }
  bool isVisible() const { return visible_; }

  // The presented controllers, lowest first (the root not included).
  std::vector<std::shared_ptr<ViewController>> presentedStack() const;
  // The controller that takes input now: the top presentation, else the root.
  std::shared_ptr<ViewController> topViewController() const;
  // Hands the user's escape to the controller that takes input now; true when it took it.
  bool performEscape();
  // Presentations waiting for the one above their presenter to go.
  size_t waitingPresentations() const;
  // Takes back a presentation that still waits: it never shows, and its
  // completion never runs. False when it is not waiting (shown, or never asked).
  bool withdrawWaitingPresentation(const ViewController& controller);
  // True while a presentation or dismissal is on its way in or out.
  bool isTransitioning() const { return transitioning_; }

  // Shows the toast once the ones before it have gone; each goes away by
  // itself after its duration.
  void showToast(Toast toast);
  // The toast on screen now, and the ones waiting, in order.
  const std::deque<Toast>& toasts() const { return toasts_; }
  // How long the toast on screen stays, or nothing when none is.
  std::optional<Duration> toastRemaining() const;

  // The window's side of ViewController::presentViewController and dismissViewController.
  void requestPresentation(ViewController& from, std::shared_ptr<ViewController> controller, bool animated,
                           std::function<void()> completion);
  void requestDismissal(ViewController& from, bool animated, std::function<void()> completion);

  // How long an animated presentation and dismissal take.
  static constexpr Duration kPresentDuration{300}, kDismissDuration{200};

 private:
  struct Request {
    bool present;
    std::weak_ptr<ViewController> from;
    std::shared_ptr<ViewController> controller;
    bool animated;
    std::function<void()> completion;
  };
  void pump();
  bool isWaiting(const ViewController& c) const;
  void startPresentation(Request request);
  void startDismissal(Request request);
  void finishTransition(std::function<void()> then);
  void restack();
  void modalChanged();
  void showNextToast();

  std::unique_ptr<WindowPeer> windowPeer_;
  std::shared_ptr<ViewController> root_;
  bool key_ = false, visible_ = false;
  std::deque<Request> requests_;
  bool transitioning_ = false;
  std::deque<Toast> toasts_;
  std::shared_ptr<View> toastView_;
  std::unique_ptr<ToastPeer> toastPeer_;
  std::optional<TimerId> toastTimer_;
  double toastEndsMs_ = 0;
  Liveness liveness_;
};

}  // namespace platform::ui
