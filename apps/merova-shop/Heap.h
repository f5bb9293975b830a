#pragma once
// How the process's heap serves it: the threads share two heaps, the window's
// frames come from the heap and stay there while frames are drawn, and go
// back to the system once drawing stops. glibc's malloc only; elsewhere
// these do nothing.
#include "platform/Image.h"
#include "platform/gtk/app/ProcessTuning.h"

namespace startup {

// Before any thread starts: the threads of the process share two heaps.
// Each heap keeps a few frames' worth of free memory at its top (for the
// window's frames), so a thread with a heap of its own would keep the peak
// of each burst of work it does there (a handshake, a decode).
void shareHeapsAmongThreads();

// Frames of `pixels` (the window's size in pixels) draw from the heap, and
// the heap keeps four of them at its top.
void sizeHeapForFrames(const platform::Image::Fit& pixels);

// Once no window with a followed clock has painted for kHeapQuietMs, the
// free memory the frames left in the heaps goes back to the system: an
// animation's frames need it, a still window does not.
void trimHeapAfterFrames(GdkFrameClock* clock);
constexpr int kHeapQuietMs = 500;

// The two above as the backend's hooks: the heap sized once the display
// is open, every window's clock followed.
platform::gtk::ProcessTuning heapTuning();

}  // namespace startup
