#include "platform/headless/ui/HeadlessScreen.h"

namespace platform::headless {

std::vector<std::string> HeadlessScreen::presented() const {
  std::vector<std::string> out;
  for (const auto& c : window_.presentedStack()) out.push_back(c->debugName());
  return out;
}

std::shared_ptr<ui::AlertController> HeadlessScreen::alert() const {
  auto stack = window_.presentedStack();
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
  return true;
}

std::vector<HeadlessScreen::ShownToast> HeadlessScreen::toasts() const {
  std::vector<ShownToast> out;
  const auto remaining = window_.toastRemaining();
  for (const auto& t : window_.toasts())
    out.push_back({t.text, t.position, out.empty() && remaining ? *remaining : t.duration});
  return out;
}

}  // namespace platform::headless
