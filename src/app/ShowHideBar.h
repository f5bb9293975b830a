#pragma once
#include "platform/ui/ViewController.h"

// Moves the tab bar below the screen (hidden) and lets every other direct
// subview of the controller's view take the full screen height; no animation.
void setHidden(platform::ui::TabBarController& controller, bool hidden);
