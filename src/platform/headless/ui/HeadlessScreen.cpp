/*
 * Reads a window's state for tests and passes taps and keys to its top alert. Each query looks at
 * the window afresh, so nothing is cached between calls. For accessibility it picks a root view,
 * narrows it to the top modal view if there is one, and then walks that tree in subview order.
 */
#include "platform/headless/ui/HeadlessScreen.h"

#include "platform/ui/Controls.h"

namespace platform::headless {
namespace {

// Both tree walks stop at a view that fails this test, which leaves out its whole subtree.
bool readable(const ui::View& v) { return !v.isHidden() && v.alpha() > 0 && !v.accessibility().hidden; }

// The last modal view in drawing order: the one on top.
void findTopModal(const std::shared_ptr<ui::View>& view, std::shared_ptr<ui::View>& top) {
  if (!readable(*view)) return;
  // Later matches overwrite earlier ones, so a later sibling wins over an earlier one, and a modal
  // view nested in another wins over its container.
  if (has(view->accessibilityTraits(), ui::AccessibilityTrait::Modal)) top = view;
  for (const auto& child : view->subviews()) findTopModal(child, top);
}

void collect(const std::shared_ptr<ui::View>& view, std::vector<HeadlessScreen::AccessibleElement>& out) {
  if (!readable(*view)) return;
  const ui::Accessibility a = view->accessibility();
  std::string label = a.label.value_or("");
  // An explicit label wins even when it is empty; the view's own text is used only when no label
  // was set.
  if (!a.label) {
    if (auto* l = dynamic_cast<const ui::Label*>(view.get())) label = l->text();
    else if (auto* b = dynamic_cast<const ui::Button*>(view.get())) label = b->title().text;
  }
  // A label without text is nothing to read.
  const bool emptyText = !a.label && label.empty() && a.traits == ui::AccessibilityTrait::StaticText;
  // A view that does not qualify adds no element itself, but its subviews are still visited below.
  if ((a.label || a.traits != ui::AccessibilityTrait::None) && !emptyText)
    out.push_back({label, a.hint, a.traits, a.value, view});
  for (const auto& child : view->subviews()) collect(child, out);
}

}  // namespace

std::vector<std::string> HeadlessScreen::presented() const {
  std::vector<std::string> out;
  for (const auto& c : window_.presentedStack()) out.push_back(c->debugName());
  return out;
}

std::shared_ptr<ui::AlertController> HeadlessScreen::alert() const {
  auto stack = window_.presentedStack();
  // The cast gives null when the top controller is not an alert, so an alert further down the
  // stack is not found.
  return stack.empty() ? nullptr : std::dynamic_pointer_cast<ui::AlertController>(stack.back());
}

bool HeadlessScreen::tapAction(const std::string& title) {
  auto a = alert();
  return a && a->tapAction(title);
}

bool HeadlessScreen::tapAction(size_t index) {
  auto a = alert();
  return a && a->tapAction(index);
}

bool HeadlessScreen::pressKey(ui::AlertKey key) {
  auto a = alert();
  if (!a) return false;
  (void)a->pressKey(key);  // a key without an action of its own does nothing, as on the card
  // True means that an alert was there to take the key, not that an action ran.
  return true;
}

std::vector<HeadlessScreen::ShownToast> HeadlessScreen::toasts() const {
  std::vector<ShownToast> out;
  // The remaining time belongs to the first toast only. With durations of 2000 and 3000 and 500
  // left, the result is 500 and 3000.
  const auto remaining = window_.toastRemaining();
  for (const auto& t : window_.toasts())
    out.push_back({t.text, t.position, out.empty() && remaining ? *remaining : t.duration});
  return out;
}

std::vector<HeadlessScreen::AccessibleElement> HeadlessScreen::accessibleElements() const {
  std::shared_ptr<ui::View> start = std::static_pointer_cast<ui::View>(window_.shared_from_this());
  // While the top presentation has not loaded its view, reading starts from the window instead.
  if (auto presented = window_.presentedStack(); !presented.empty() && presented.back()->isViewLoaded())
    start = presented.back()->view();
  std::shared_ptr<ui::View> modal;
  findTopModal(start, modal);
  std::vector<AccessibleElement> out;
  collect(modal ? modal : start, out);
  return out;
}

}  // namespace platform::headless
