#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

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

 protected:
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

 private:
  friend class TabBarController;
  void setParent(ViewController* parent) { parent_ = parent; }
  std::shared_ptr<View> view_;
  ViewController* parent_ = nullptr;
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
