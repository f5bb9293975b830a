#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

class Window;

// How a presented controller covers the one that presents it. Full screen
// takes the presenter off screen (it gets the disappearance calls); over
// the current context leaves it visible behind, as for alerts and sheets
// with a see-through background.
enum class ModalPresentationStyle { FullScreen, OverCurrentContext };

// A screen's controller. Its view is created on first use: loadView, then
// viewDidLoad. The window (or a container) sends the appearance calls.
class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController() = default;
  virtual ~ViewController() = default;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // Loads the view on first call.
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  // loadView and viewDidLoad now, if they have not run yet: for callers
  // whose next steps rely on the view's side effects.
  void loadViewIfNeeded() { (void)view(); }

  // Creates the controller's view; the default makes a plain one of the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void didReceiveMemoryWarning() {}

  // Sends the appearance calls to this controller and the children shown in it.
  virtual void beginAppearance(bool appearing);
  virtual void endAppearance(bool appearing);

  ViewController* parent() const { return parent_; }
  // The name the trace uses for this controller.
  virtual std::string debugName() const { return "ViewController"; }
  // The user asks to leave the screen without a button (the phone's escape
  // gesture; Escape and Alt+Left on the desktop). True when the controller
  // did something with it; the default does nothing.
  virtual bool accessibilityPerformEscape() { return false; }

  // Shows `controller` over this one, in this controller's window. The
  // window shows one presentation at a time: while something already
  // covers this controller (or a presentation is on its way in or out),
  // the request waits and runs, in arrival order, once that is dismissed.
  // `completion` runs on the main queue when the controller is on screen.
  // A controller that is already presented or waiting, a child of a
  // container, or a request from outside any window is refused and logged.
  void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion = {});
  // Takes away what this controller presents, with everything above it; a
  // controller that presents nothing takes away itself. `completion` runs
  // on the main queue when it is off screen (at once when there is nothing).
  void dismissViewController(bool animated, std::function<void()> completion = {});
  // What covers this controller (for a child: what covers its container).
  std::shared_ptr<ViewController> presentedViewController() const;
  // The controller this one was presented over, while it is presented.
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }

  // The window showing this controller (through its container and the
  // controllers it is presented over), or null.
  Window* window() const;
  // The container chain's top controller: the one a presentation covers.
  ViewController& topmostParent();

 protected:
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

 private:
  friend class TabBarController;
  friend class Window;
  void setParent(ViewController* parent) { parent_ = parent; }
  std::shared_ptr<View> view_;
  ViewController* parent_ = nullptr;
  // The presenter keeps what it presents alive, as on the phone.
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
};

// A container of child controllers with a bar to switch between them.
// The selected child's view is shown above the content area, the bar below.
class TabBarController : public ViewController {
 public:
  TabBarController();
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return children_; }
  size_t selectedIndex() const { return selected_; }
  // Shows the child at the index; out of range changes nothing.
  void setSelectedIndex(size_t index);
  std::shared_ptr<ViewController> selectedViewController() const;
  const std::shared_ptr<TabBar>& tabBar() const { return tabBar_; }

  void loadView() override;
  std::string debugName() const override { return "TabBarController"; }
  void beginAppearance(bool appearing) override;
  void endAppearance(bool appearing) override;

  static constexpr double kBarHeight = 49;

 private:
  void showSelected();
  std::vector<std::shared_ptr<ViewController>> children_;
  size_t selected_ = 0;
  std::shared_ptr<TabBar> tabBar_;
  bool visible_ = false;
};

}  // namespace platform::ui
