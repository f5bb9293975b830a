// What the GTK backend does to keep the start cheap: pictures turned into
// textures the software renderer draws as they are, once, and the window
// saying when its first frame has reached the screen.
#include <gtk/gtk.h>

#include <array>
#include <cstring>

#include "GtkContractBackend.h"
#include "platform/Image.h"
#include "platform/Platform.h"
#include "platform/gtk/GtkViewPeers.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;
using namespace std::chrono_literals;

class GtkStartupCostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.startIn(folder.path()));
  }
  TemporaryFolder folder;
  GtkContractBackend backend;
};

// One colour, straight alpha, everywhere.
Image plain(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  return Image(w, h, std::move(px));
}

GdkTexture* textureOf(const ui::ImageView& view) {
  auto* peer = dynamic_cast<gtk::ImageViewPeer*>(view.peer());
  return peer ? peer->texture() : nullptr;
}

// The texture's pixel as premultiplied RGBA.
std::array<int, 4> texel(GdkTexture* texture, int x, int y) {
  const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
  std::vector<guchar> data(static_cast<size_t>(w) * h * 4);
  gdk_texture_download(texture, data.data(), static_cast<gsize>(w) * 4);
  const guchar* p = data.data() + (static_cast<size_t>(y) * w + x) * 4;
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);  // cairo's ARGB32: one native-endian word
  return {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255),
          static_cast<int>(v >> 24)};
}

TEST_F(GtkStartupCostTest, APictureBecomesOnePremultipliedTextureAtTheSizeItIsShown) {
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  window->makeKeyAndVisible();
  // Twice the frame in each direction, as the splash artwork is.
  auto view = std::make_shared<ui::ImageView>(Rect(0, 0, 40, 20), plain(80, 40, 200, 100, 50, 128));
  window->addSubview(view);
  ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(gtk::widgetOf(*view)); }));
  GdkTexture* texture = textureOf(*view);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(gdk_texture_get_width(texture), 40);
  EXPECT_EQ(gdk_texture_get_height(texture), 20);
  const auto px = texel(texture, 20, 10);
  const std::array<int, 4> premultiplied{100, 50, 25, 128};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(px[c], premultiplied[c], 1) << c;

  // Frames drawn, a fade as the overlay's: the same texture throughout.
  for (double alpha : {0.8, 0.5, 0.2}) {
    view->setAlpha(alpha);
    backend.pumpFor(40ms);
    EXPECT_EQ(textureOf(*view), texture);
  }
  // A new size is a new texture, once.
  view->setFrame(Rect(0, 0, 80, 40));
  GdkTexture* larger = textureOf(*view);
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(gdk_texture_get_width(larger), 80);
  view->setFrame(Rect(10, 10, 80, 40));
  EXPECT_EQ(textureOf(*view), larger) << "a move keeps the texture";
  view->setImage(std::nullopt);
  EXPECT_EQ(textureOf(*view), nullptr);
}

TEST_F(GtkStartupCostTest, AfterTheFirstFrameRunsOnceAFrameIsPaintedAndAtOnceLater) {
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  bool ran = false, mappedThen = false;
  GtkWidget* content = gtk::widgetOf(*window);
  window->afterFirstFrame([&] {
    ran = true;
    mappedThen = gtk_widget_get_mapped(content);
  });
  window->makeKeyAndVisible();
  EXPECT_FALSE(ran) << "not before the loop has painted";
  ASSERT_TRUE(backend.pumpUntil([&] { return ran; }));
  EXPECT_TRUE(mappedThen) << "only a shown window paints";

  bool again = false;
  window->afterFirstFrame([&] { again = true; });
  EXPECT_FALSE(again) << "on the main queue, not inside the call";
  ASSERT_TRUE(backend.pumpUntil([&] { return again; }));
}

TEST_F(GtkStartupCostTest, AWindowThatIsNeverShownHoldsNobodyUp) {
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  bool ran = false;
  window->afterFirstFrame([&] { ran = true; });
  EXPECT_TRUE(backend.pumpUntil([&] { return ran; }));
}

}  // namespace
}  // namespace contract
