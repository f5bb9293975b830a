// The app's own tuning of its heap, through the backend's hooks: the
// window's frames come from the heap and stay there while it draws, go back
// once it is still, and busy threads share two heaps.
#include <gtk/gtk.h>

#include <malloc.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "GtkContractBackend.h"
#include "Heap.h"
#include "platform/Image.h"
#include "platform/Platform.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;
using namespace std::chrono_literals;

class GtkHeapTuningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.tuning() = startup::heapTuning();
    ASSERT_TRUE(backend.startIn(folder.path()));
  }
  TemporaryFolder folder;
  GtkContractBackend backend;
};

// A frame draws into a few window-sized surfaces: they come from the heap
// and stay there, instead of being faulted in afresh on every frame.
TEST_F(GtkHeapTuningTest, TheHeapKeepsWhatTheWindowsFramesNeed) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer has a heap of its own";
#endif
  const Image::Fit px = device().screenPixels();
  const std::size_t frame = static_cast<std::size_t>(px.width) * px.height * 4;
  ASSERT_GT(frame, 0u);
  void* surfaces[3];
  for (void*& s : surfaces) {
    s = std::malloc(frame);
    ASSERT_NE(s, nullptr);
    std::memset(s, 1, frame);
  }
  const struct mallinfo2 held = mallinfo2();
  EXPECT_GE(held.uordblks, 3 * frame) << "from the heap, not mapped on their own";
  for (void* s : surfaces) std::free(s);
  const struct mallinfo2 after = mallinfo2();
  EXPECT_GE(after.keepcost, 2 * frame) << "kept at the heap's top for the next frame";
}

// While the window draws, the frames' memory stays in the heap; once it has
// been still for a while, the heap gives it back.
TEST_F(GtkHeapTuningTest, TheHeapGivesTheFramesBackOnceTheWindowStopsDrawing) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer has a heap of its own";
#endif
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  bool shown = false;
  window->afterFirstFrame([&] { shown = true; });
  window->makeKeyAndVisible();
  ASSERT_TRUE(backend.pumpUntil([&] { return shown; }));

  const Image::Fit px = device().screenPixels();
  const std::size_t frame = static_cast<std::size_t>(px.width) * px.height * 4;
  void* surfaces[3];
  for (void*& s : surfaces) {
    s = std::malloc(frame);
    ASSERT_NE(s, nullptr);
    std::memset(s, 1, frame);
  }
  for (void* s : surfaces) std::free(s);
  const std::size_t held = mallinfo2().arena;

  // Frames for twice the quiet time, each asked for by the one before.
  GtkWidget* content = gtk::widgetOf(*window);
  struct Drawing {
    gint64 until;
    std::size_t least;
  } drawing{g_get_monotonic_time() + 2 * startup::kHeapQuietMs * G_TIME_SPAN_MILLISECOND, held};
  const guint tick = gtk_widget_add_tick_callback(
      content,
      +[](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
        auto& d = *static_cast<Drawing*>(data);
        d.least = std::min(d.least, mallinfo2().arena);
        if (g_get_monotonic_time() > d.until) return G_SOURCE_REMOVE;
        gtk_widget_queue_draw(widget);
        return G_SOURCE_CONTINUE;
      },
      &drawing, nullptr);
  ASSERT_TRUE(backend.pumpUntil([&] { return g_get_monotonic_time() > drawing.until; }));
  gtk_widget_remove_tick_callback(content, tick);
  EXPECT_GT(drawing.least + frame, held) << "kept while frames are drawn";

  EXPECT_TRUE(backend.pumpUntil([&] { return mallinfo2().arena + 2 * frame <= held; }, 5s))
      << "given back once the window is still: " << mallinfo2().arena << " of " << held << " bytes";
}

// Eight threads that allocate at once, each holding its block until all
// have one: how many heaps their blocks came from. A thread's own heap is a
// 64 MB-aligned mapping; the main heap lies apart from them all.
int heapsOfBusyThreads() {
  constexpr int kThreads = 8;
  std::atomic<int> holding{0};
  std::array<std::uintptr_t, kThreads> heaps{};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      void* block = std::malloc(4096);
      heaps[i] = reinterpret_cast<std::uintptr_t>(block) >> 26;
      ++holding;
      while (holding < kThreads) std::this_thread::yield();
      std::free(block);
    });
  for (auto& t : threads) t.join();
  std::sort(heaps.begin(), heaps.end());
  return static_cast<int>(std::unique(heaps.begin(), heaps.end()) - heaps.begin());
}

TEST(GtkHeapTuning, BusyThreadsShareTwoHeaps) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer has a heap of its own";
#endif
  // In a fresh process: the heaps of this one are made already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        startup::shareHeapsAmongThreads();
        std::exit(heapsOfBusyThreads());
      },
      [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) >= 1 && WEXITSTATUS(status) <= 2; }, "");
}

}  // namespace
}  // namespace contract
