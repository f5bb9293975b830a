#pragma once
// What a test sees on one window and what it can do there: the presented
// controllers, the alert on top with its buttons, the toasts with the time
// they have left. Taps and keys go through the same calls the GTK peers
// make, without the widgets: a tap on a button the user could not reach
// (an alert covered by another presentation) is refused here too.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"

namespace platform::headless {

class HeadlessScreen {
 public:
  explicit HeadlessScreen(ui::Window& window) : window_(window) {}

  // The presented controllers' names, lowest first.
  std::vector<std::string> presented() const;
  // The alert on top, or null when the top is something else or nothing.
  std::shared_ptr<ui::AlertController> alert() const;
  // A tap on the top alert's first button with that title, or at the
  // button's index in the actions; false when there is no such button.
  bool tapAction(const std::string& title);
  bool tapAction(size_t index);
  // Enter or Escape, with the top alert holding the keyboard; false when
  // no alert is there to take it.
  bool pressKey(ui::AlertKey key);
  // The user's escape (Escape or Alt+Left on the desktop), as the window
  // hands it on; false when nothing took it.
  bool escape() { return window_.performEscape(); }

  struct ShownToast {
    std::string text;
    ui::ToastPosition position;
    Duration remaining;  // the one on screen: what it has left; waiting ones: their whole duration
  };
  // The toast on screen first, then those waiting.
  std::vector<ShownToast> toasts() const;

  // One element a screen reader reaches: what it reads, and how it treats it.
  struct AccessibleElement {
    std::string label;  // the view's label, else a label's text or a button's title
    std::optional<std::string> hint;
    ui::AccessibilityTrait traits = ui::AccessibilityTrait::None;
    std::optional<bool> value;
    std::shared_ptr<ui::View> view;
  };
  // The elements a screen reader reaches now, in reading order (lowest
  // first, a view before its subviews). A view is an element when it has a
  // label or traits; a hidden, transparent or accessibility-hidden view is
  // skipped with its subviews. Only the topmost modal view is read while one
  // stands, and else only the top presentation while there is one.
  std::vector<AccessibleElement> accessibleElements() const;

 private:
  ui::Window& window_;
};

}  // namespace platform::headless
