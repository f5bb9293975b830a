#pragma once
// The full-cover notification-permission popup, laid out in the interface
// file "Popup". Its closing control is connected there to clickConfirm:.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/View.h"

class PopupView : public platform::ui::View, public platform::ui::InterfaceOwner {
 public:
  explicit PopupView(const platform::Rect& frame = {}) : View(frame) {}

  // Covers `parent` exactly, as its topmost subview, whatever size the file gave.
  void showPopup(const std::shared_ptr<platform::ui::View>& parent);
  // Takes the popup away; nothing is stored: the platform's own prompt is asked at launch.
  void clickConfirm(platform::ui::Button& sender);

  std::function<void(platform::ui::Button&)> actionNamed(const std::string& name) override;
};
