/*
 * Passes a toast on to the window found by climbing the superviews, with the view itself checked
 * first.
 */
#include "platform/ui/Toast.h"

#include "platform/Log.h"
#include "platform/ui/Window.h"

namespace platform::ui {

std::string name(ToastPosition position) {
  switch (position) {
    case ToastPosition::Top: return "top";
    case ToastPosition::Center: return "center";
    case ToastPosition::Bottom: return "bottom";
  }
  return "";
}

void showToast(View& view, std::string text, Duration duration, ToastPosition position) {
  // The view must already be owned by a shared_ptr; for one on the stack this throws
  // std::bad_weak_ptr.
  std::shared_ptr<View> v = view.shared_from_this();
  while (v && !dynamic_cast<Window*>(v.get())) v = v->superview();
  if (!v) {
    log(">>>>>> showToast - the view is not in a window: \"" + text + "\" is not shown");
    return;
  }
  static_cast<Window&>(*v).showToast(Toast{std::move(text), position, duration});
}

}  // namespace platform::ui
