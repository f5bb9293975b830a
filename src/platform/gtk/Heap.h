#pragma once
// How the process's heap serves it: the threads share two heaps, the window's
// frames come from the heap and stay there while frames are drawn, and go
// back to the system once drawing stops.
#include <gtk/gtk.h>

#include "platform/Image.h"

namespace platform::gtk {

// Before any thread starts: the threads of the process share two heaps.
// Each heap keeps a few frames' worth of free memory at its top (for the
// window's frames), so a thread with a heap of its own would keep the peak
// of each burst of work it does there (a handshake, a decode).
void shareHeapsAmongThreads();

// Frames of `pixels` (the window's size in pixels) draw from the heap, and
// the heap keeps four of them at its top.
void sizeHeapForFrames(const Image::Fit& pixels);

// Once no window with a followed clock has painted for kHeapQuietMs, the
// free memory the frames left in the heaps goes back to the system: an
// animation's frames need it, a still window does not.
void trimHeapAfterFrames(GdkFrameClock* clock);
constexpr int kHeapQuietMs = 500;

}  // namespace platform::gtk
