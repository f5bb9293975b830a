#include "Heap.h"

#include <gtk/gtk.h>
#include <malloc.h>

#include <algorithm>

namespace startup {

void shareHeapsAmongThreads() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 2);
#endif
}

// glibc hands blocks over its mmap threshold back at once, and trims the
// heap's top beyond its trim threshold. Left to itself it sets both from the
// first large block freed: after one frame surface (1 MB for a phone-sized
// window) the heap is trimmed after every frame that had three of them in
// flight, and the next frame faults them in afresh. Sized to the window, a
// frame's surfaces come from the heap and stay there.
void sizeHeapForFrames(const platform::Image::Fit& pixels) {
#ifdef __GLIBC__
  const long long frame = static_cast<long long>(pixels.width) * pixels.height * 4;
  if (frame <= 0) return;
  constexpr long long kLeast = 128 * 1024, kMost = 32 * 1024 * 1024;  // glibc's default and its limit
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::clamp(2 * frame, kLeast, kMost)));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::clamp(4 * frame, kLeast, 4 * kMost)));
#else
  (void)pixels;
#endif
}

namespace {

// One timer for all windows, as the heaps are the process's: a source that
// runs when its ready time comes, which every frame pushes back.
gboolean trimNow(GSource* source, GSourceFunc, gpointer) {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  g_source_set_ready_time(source, -1);
  return G_SOURCE_CONTINUE;
}

GSourceFuncs trimFuncs{nullptr, nullptr, trimNow, nullptr, nullptr, nullptr};

GSource* quietTimer() {
  static GSource* timer = [] {
    GSource* source = g_source_new(&trimFuncs, sizeof(GSource));
    g_source_set_ready_time(source, -1);
    g_source_attach(source, nullptr);
    return source;
  }();
  return timer;
}

void onAfterPaint(GdkFrameClock*, gpointer) {
  g_source_set_ready_time(quietTimer(), g_get_monotonic_time() + kHeapQuietMs * G_TIME_SPAN_MILLISECOND);
}

}  // namespace

void trimHeapAfterFrames(GdkFrameClock* clock) {
  if (clock) g_signal_connect(clock, "after-paint", G_CALLBACK(onAfterPaint), nullptr);
}

platform::gtk::ProcessTuning heapTuning() { return {sizeHeapForFrames, trimHeapAfterFrames}; }

}  // namespace startup
