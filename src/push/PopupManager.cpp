/*
 * Turns the interface file "Popup" into popup objects and gives the interface loader the two view
 * classes it may meet by name. A lookup registers the classes, loads the whole file without an
 * owner, then walks the top-level views for one with the wanted restoration identifier. The match
 * is handed over by shared pointer, while the list of the other views goes away with the call.
 */
#include "push/PopupManager.h"

#include "platform/Log.h"
#include "push/RoundedBoarderButton.h"

using namespace platform;

void registerPushInterfaceClasses() {
  ui::registerInterfaceClass("PopupView", {ui::ViewKind::Plain, [] { return std::make_shared<PopupView>(); }, {}});
  ui::registerInterfaceClass("RoundedBoarderButton",
                             {ui::ViewKind::Button, [] { return std::make_shared<RoundedBoarderButton>(); },
                              [](ui::View& view, const std::string& name, const ui::PropertyValue& value) {
                                // The setter receives a plain View, hence the cast. The value
                                // holds one type at a time, so at most one of number and color is
                                // set, and a known name with the wrong type is refused like an
                                // unknown one.
                                auto* button = dynamic_cast<RoundedBoarderButton*>(&view);
                                if (!button) return false;
                                const auto* number = std::get_if<double>(&value);
                                const auto* color = std::get_if<Color>(&value);
                                if (name == "borderColor" && color) button->setBorderColor(*color);
                                else if (name == "borderWidth" && number) button->setBorderWidth(*number);
                                else if (name == "cornerRadius" && number) button->setCornerRadius(*number);
                                else return false;
                                return true;
                              }});
}

std::shared_ptr<PopupView> PopupManager::permissionNotiPopup() { return loadPopupView("permissionNotiPopup"); }

std::shared_ptr<PopupView> PopupManager::loadPopupView(const std::string& name) {
  log("## loadPopupView: " + name);
  // Must come before the load, which creates views by class name.
  registerPushInterfaceClasses();
  auto objects = ui::loadInterface("Popup", nullptr);
  if (!objects) return nullptr;
  for (const auto& view : *objects) {
    if (view->restorationIdentifier != name) continue;
    // Only the first match counts, even when it is the wrong kind.
    auto popup = std::dynamic_pointer_cast<PopupView>(view);
    if (!popup) log("## loadPopupView: " + name + " is not a PopupView");
    return popup;
  }
  log("## loadPopupView: no view " + name + " in the interface file Popup");
  return nullptr;
}
