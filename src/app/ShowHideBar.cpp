/*
 * Sets the frames of a tab bar controller's direct subviews in one pass, from the screen size and
 * the bar's kind.
 */
#include "app/ShowHideBar.h"

#include "platform/Platform.h"
#include "platform/ui/Application.h"

void setHidden(platform::ui::TabBarController& controller, bool hidden) {
  const platform::Rect screen = platform::device().screenBounds();
  const auto orientation = platform::application().statusBarOrientation();
  const bool landscape = orientation == platform::Orientation::LandscapeLeft ||
                         orientation == platform::Orientation::LandscapeRight;
  const double h = landscape ? screen.size.width : screen.size.height;
  for (const auto& sub : controller.view()->subviews()) {
    platform::Rect f = sub->frame();
    if (sub->kind() == platform::ui::ViewKind::TabBar) {
      // With h at 800 and a bar 50 high, its top goes to 800 when hidden and to 750 when shown.
      f.origin.y = hidden ? h : h - f.size.height;
    } else {
      f.size.height = hidden ? screen.size.height
                             : screen.size.height - platform::ui::TabBarController::kBarHeight;
    }
    sub->setFrame(f);
  }
}
