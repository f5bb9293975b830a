#pragma once
// Finds popups in the interface file "Popup" by restoration identifier.
#include <memory>
#include <string>

#include "push/PopupView.h"

class PopupManager {
 public:
  // The permission popup, loaded anew from its file; null when the file or
  // its "permissionNotiPopup" view is missing.
  static std::shared_ptr<PopupView> permissionNotiPopup();
  // The first top-level view of the file named `name`, in file order,
  // provided it is a PopupView; null otherwise.
  static std::shared_ptr<PopupView> loadPopupView(const std::string& name);
};

// Lets the interface files name the push screens' own classes; safe to call again.
void registerPushInterfaceClasses();
