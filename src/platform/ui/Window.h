#pragma once
#include <memory>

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
};

// The app's window; it shows the root controller's view over the whole screen.
class Window : public View {
 public:
  explicit Window(const Rect& frame);
  ~Window() override;

  void setRootViewController(std::shared_ptr<ViewController> controller);
  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setBackgroundColor(const Color& color);
  void makeKeyAndVisible();
  bool isKeyWindow() const { return key_; }
  bool isVisible() const { return visible_; }

 private:
  std::unique_ptr<WindowPeer> windowPeer_;
  std::shared_ptr<ViewController> root_;
  bool key_ = false, visible_ = false;
};

}  // namespace platform::ui
