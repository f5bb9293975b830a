/*
 * Puts a popup over a parent view, sized to it, and takes it away when its button fires, tracing
 * both steps under the popup's restoration identifier.
 */
#include "push/PopupView.h"

#include "platform/Platform.h"

using platform::ui::Button;

namespace {

void tracePopup(const char* phase, const std::string& name) {
  if (platform::installed()) platform::trace().emit("popup", {{"phase", phase}, {"name", name}});
}

}  // namespace

void PopupView::showPopup(const std::shared_ptr<platform::ui::View>& parent) {
  if (!parent) return;
  const platform::Size size = parent->frame().size;
  parent->addSubview(shared_from_this());
  // Origin first, then size: a 300 by 200 popup at (10, 20) in a 390 by 844 parent ends at (0, 0,
  // 390, 844).
  setFrame(platform::Rect(0, 0, frame().size.width, frame().size.height));
  setFrame(platform::Rect(frame().origin.x, frame().origin.y, size.width, size.height));
  tracePopup("shown", restorationIdentifier);
}

void PopupView::clickConfirm(Button&) {
  removeFromSuperview();
  tracePopup("closed", restorationIdentifier);
}

std::function<void(Button&)> PopupView::actionNamed(const std::string& name) {
  if (name != "clickConfirm:") return {};
  // The button lives inside the popup: a strong capture would keep the popup alive through its own button.
  std::weak_ptr<View> weak = weak_from_this();
  return [weak](Button& sender) {
    // The locked pointer keeps the popup alive through clickConfirm, which still reads
    // restorationIdentifier after leaving its parent.
    if (auto self = std::static_pointer_cast<PopupView>(weak.lock())) self->clickConfirm(sender);
  };
}
