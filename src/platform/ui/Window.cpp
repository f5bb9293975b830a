#include "platform/ui/Window.h"

#include "platform/Platform.h"
#include "platform/ui/UiBackend.h"

namespace platform::ui {

Window::Window(const Rect& frame) : View(frame) {
  if (auto* b = backend()) windowPeer_ = b->makeWindowPeer(*this);
}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  auto old = root_;
  if (old && visible_) old->beginAppearance(false);
  if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
  if (old && visible_) old->endAppearance(false);
  root_ = std::move(controller);
  trace().emit("screen", {{"root", root_ ? root_->debugName() : "none"}});
  if (!root_) {
    if (windowPeer_) windowPeer_->contentChanged(nullptr);
    return;
  }
  if (visible_) root_->beginAppearance(true);
  auto content = root_->view();
  content->setFrame(bounds());
  addSubview(content);
  if (windowPeer_) windowPeer_->contentChanged(content.get());
  if (visible_) root_->endAppearance(true);
}

void Window::setBackgroundColor(const Color& color) {
  View::setBackgroundColor(color);
  if (windowPeer_) windowPeer_->backgroundChanged(color);
}

void Window::makeKeyAndVisible() {
  key_ = true;
  if (visible_) return;
  visible_ = true;
  if (root_) root_->beginAppearance(true);
  if (windowPeer_) windowPeer_->present();
  if (root_) root_->endAppearance(true);
}

}  // namespace platform::ui
