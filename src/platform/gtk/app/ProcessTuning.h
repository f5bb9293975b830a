#pragma once
// How the program may tune the process around the backend: hooks the
// backend calls at the moments that tuning needs (the heap's, in the app's
// entry). The backend runs the same without them. No GTK header here: the
// program's entry does not see GTK.
#include <functional>

#include "platform/Image.h"

typedef struct _GdkFrameClock GdkFrameClock;

namespace platform::gtk {

struct ProcessTuning {
  // Once the display is open, with the window's size in pixels.
  std::function<void(const Image::Fit& windowPixels)> displayOpened;
  // A window's frame clock, once the window is realized.
  std::function<void(GdkFrameClock* clock)> frameClockStarted;
};

}  // namespace platform::gtk
