// What the GTK backend does to keep the start cheap: pictures painted from
// surfaces made once at the size shown, and the window
// saying when its first frame has reached the screen.
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "GtkContractBackend.h"
#include "platform/Image.h"
#include "platform/Platform.h"
#include "platform/gtk/app/GtkPlatform.h"
#include "platform/gtk/ui/GtkViewPeers.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace contract {
namespace {

using namespace platform;
using namespace std::chrono_literals;

class GtkStartupCostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(backend.startIn(folder.path())); }
  TemporaryFolder folder;
  GtkContractBackend backend;
};

// One colour, straight alpha, everywhere.
Image plain(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  return Image(w, h, std::move(px));
}

cairo_surface_t* surfaceOf(const ui::ImageView& view) {
  auto* peer = dynamic_cast<gtk::ImageViewPeer*>(view.peer());
  return peer ? peer->surface() : nullptr;
}

// The surface's pixel as premultiplied RGBA.
std::array<int, 4> pixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* p =
      cairo_image_surface_get_data(surface) + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface) + x * 4;
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);  // cairo's ARGB32: one native-endian word
  return {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255),
          static_cast<int>(v >> 24)};
}

// How many nodes of the type the widget's drawing holds, however deep.
int countNodes(GskRenderNode* node, GskRenderNodeType type) {
  if (!node) return 0;
  int n = gsk_render_node_get_node_type(node) == type;
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_CONTAINER_NODE:
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
        n += countNodes(gsk_container_node_get_child(node, i), type);
      break;
    case GSK_TRANSFORM_NODE: n += countNodes(gsk_transform_node_get_child(node), type); break;
    case GSK_OPACITY_NODE: n += countNodes(gsk_opacity_node_get_child(node), type); break;
    case GSK_CLIP_NODE: n += countNodes(gsk_clip_node_get_child(node), type); break;
    case GSK_ROUNDED_CLIP_NODE: n += countNodes(gsk_rounded_clip_node_get_child(node), type); break;
    case GSK_DEBUG_NODE: n += countNodes(gsk_debug_node_get_child(node), type); break;
    default: break;
  }
  return n;
}

// The widget's drawing as GTK makes it for a frame, opacity included; the
// caller unrefs it.
GskRenderNode* drawingOf(GtkWidget* widget) {
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), gtk_widget_get_width(widget),
                         gtk_widget_get_height(widget));
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  return node;
}

std::pair<int, int> texturesAndCairoDrawings(GtkWidget* widget) {
  GskRenderNode* node = drawingOf(widget);
  const std::pair<int, int> counts{countNodes(node, GSK_TEXTURE_NODE), countNodes(node, GSK_CAIRO_NODE)};
  if (node) gsk_render_node_unref(node);
  return counts;
}

TEST_F(GtkStartupCostTest, APictureIsPaintedFromOnePremultipliedSurfaceAtTheSizeItIsShown) {
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  window->makeKeyAndVisible();
  // Twice the frame in each direction, as the splash artwork is.
  auto view = std::make_shared<ui::ImageView>(Rect(0, 0, 40, 20), plain(80, 40, 200, 100, 50, 128));
  window->addSubview(view);
  ASSERT_TRUE(backend.pumpUntil([&] { return surfaceOf(*view) != nullptr; }));
  cairo_surface_t* surface = surfaceOf(*view);
  EXPECT_EQ(cairo_image_surface_get_width(surface), 40);
  EXPECT_EQ(cairo_image_surface_get_height(surface), 20);
  EXPECT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_ARGB32);
  const auto px = pixel(surface, 20, 10);
  const std::array<int, 4> premultiplied{100, 50, 25, 128};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(px[c], premultiplied[c], 1) << c;
  // This GTK's software renderer converts a texture through floats on every
  // frame; a cairo drawing is blitted.
  const auto [textures, drawings] = texturesAndCairoDrawings(gtk::widgetOf(*view));
  EXPECT_EQ(textures, 0);
  EXPECT_EQ(drawings, 1);

  // Frames drawn, a fade as the overlay's: the same surface throughout.
  for (double alpha : {0.8, 0.5, 0.2}) {
    view->setAlpha(alpha);
    backend.pumpFor(40ms);
    EXPECT_EQ(surfaceOf(*view), surface);
  }
  // A new size is a new surface, once.
  view->setFrame(Rect(0, 0, 80, 40));
  ASSERT_TRUE(backend.pumpUntil([&] {
    cairo_surface_t* s = surfaceOf(*view);
    return s && cairo_image_surface_get_width(s) == 80;
  }));
  cairo_surface_t* larger = surfaceOf(*view);
  view->setFrame(Rect(10, 10, 80, 40));
  backend.pumpFor(40ms);
  EXPECT_EQ(surfaceOf(*view), larger) << "a move keeps the surface";
  // Any other size is scaled to.
  view->setFrame(Rect(0, 0, 30, 25));
  ASSERT_TRUE(backend.pumpUntil([&] {
    cairo_surface_t* s = surfaceOf(*view);
    return s && cairo_image_surface_get_width(s) == 30 && cairo_image_surface_get_height(s) == 25;
  }));
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixel(surfaceOf(*view), 15, 12)[c], premultiplied[c], 1) << c;
  view->setImage(std::nullopt);
  EXPECT_EQ(surfaceOf(*view), nullptr);
}

// Painted over the page on each of its frames: without transparency it is a
// copy, not a blend.
TEST_F(GtkStartupCostTest, AnOpaquePictureIsPaintedFromASurfaceWithoutAlpha) {
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  window->makeKeyAndVisible();
  Image opaque = plain(80, 40, 200, 100, 50, 255);
  auto halved = std::make_shared<ui::ImageView>(Rect(0, 0, 40, 20), opaque);
  auto scaled = std::make_shared<ui::ImageView>(Rect(0, 30, 30, 25), opaque);
  // One pixel short of opaque is blended.
  Image almost = plain(80, 40, 200, 100, 50, 255);
  std::vector<std::uint8_t> px = almost.rgba();
  px.back() = 254;
  auto translucent = std::make_shared<ui::ImageView>(Rect(0, 60, 40, 20), Image(80, 40, std::move(px)));
  for (const auto& v : {halved, scaled, translucent}) window->addSubview(v);
  ASSERT_TRUE(backend.pumpUntil([&] { return surfaceOf(*halved) && surfaceOf(*scaled) && surfaceOf(*translucent); }));
  for (const auto& v : {halved, scaled}) {
    cairo_surface_t* s = surfaceOf(*v);
    EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_RGB24);
    const auto rgb = pixel(s, 10, 10);
    EXPECT_EQ(rgb[0], 200);
    EXPECT_EQ(rgb[1], 100);
    EXPECT_EQ(rgb[2], 50);
  }
  EXPECT_EQ(cairo_image_surface_get_format(surfaceOf(*translucent)), CAIRO_FORMAT_ARGB32);
}

// The overlay's picture is decoded at the size shown: its view paints the
// decoded pixels themselves, and a frame that still holds the surface keeps
// them, however soon the picture is let go.
TEST_F(GtkStartupCostTest, AnOpaquePictureAtItsOwnSizeIsPaintedFromItsOwnPixels) {
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  window->makeKeyAndVisible();
  // Large enough to be a mapping of its own, which is gone once freed.
  auto picture = std::make_optional(plain(300, 200, 10, 20, 30, 255));
  const std::uint8_t* pixels = picture->pixels().data();
  auto view = std::make_shared<ui::ImageView>(Rect(0, 0, 300, 200), picture);
  window->addSubview(view);
  ASSERT_TRUE(backend.pumpUntil([&] { return surfaceOf(*view) != nullptr; }));
  cairo_surface_t* surface = cairo_surface_reference(surfaceOf(*view));
  EXPECT_EQ(cairo_image_surface_get_data(surface), pixels);
  EXPECT_EQ(cairo_image_surface_get_format(surface), CAIRO_FORMAT_RGB24);

  picture.reset();
  view->setImage(std::nullopt);
  backend.pumpFor(40ms);
  const auto rgb = pixel(surface, 299, 199);
  EXPECT_EQ(rgb[0], 10);
  EXPECT_EQ(rgb[1], 20);
  EXPECT_EQ(rgb[2], 30);
  cairo_surface_destroy(surface);
}

// The splash overlay covers the page for seconds while the page draws on:
// what an opaque view hides whole is left out of the frame.
TEST_F(GtkStartupCostTest, AViewHiddenWholeByAnOpaqueOneAboveIsNotDrawn) {
  struct Case {
    const char* name;
    bool imageCover;  // an opaque picture, else a solid background
    Rect frame;
    double alpha;
    double cornerRadius;
    bool hidden;
    bool translucentPicture;
    bool belowDrawn;
  };
  const Rect whole(0, 0, 40, 40);
  const Case cases[] = {
      {"an opaque picture over it all", true, whole, 1.0, 0, false, false, false},
      {"a solid colour over it all", false, whole, 1.0, 0, false, false, false},
      {"the same size exactly", true, Rect(10, 10, 20, 20), 1.0, 0, false, false, false},
      {"fading", true, whole, 0.99, 0, false, false, true},
      {"a picture with one translucent pixel", true, whole, 1.0, 0, false, true, true},
      {"over part of it", true, Rect(15, 0, 40, 40), 1.0, 0, false, false, true},
      {"rounded corners", false, whole, 1.0, 4, false, false, true},
      {"hidden", true, whole, 1.0, 0, true, false, true},
  };
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  window->makeKeyAndVisible();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = std::make_shared<ui::View>(Rect(0, 0, 60, 60));
    auto below = std::make_shared<ui::ImageView>(Rect(10, 10, 20, 20), plain(20, 20, 0, 0, 255, 128));
    std::shared_ptr<ui::View> cover;
    if (c.imageCover) {
      Image picture = plain(40, 40, 200, 100, 50, 255);
      std::vector<std::uint8_t> px = picture.rgba();
      if (c.translucentPicture) px[3] = 254;
      cover = std::make_shared<ui::ImageView>(c.frame, Image(40, 40, std::move(px)));
    } else {
      cover = std::make_shared<ui::View>(c.frame);
      cover->setBackgroundColor(Color{1, 0, 0, 1});
    }
    cover->setAlpha(c.alpha);
    cover->layer().setCornerRadius(c.cornerRadius);
    cover->setHidden(c.hidden);
    parent->addSubview(below);
    parent->addSubview(cover);
    window->addSubview(parent);
    ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(gtk::widgetOf(*parent)); }));
    // A picture's surface is made on a frame of its own, later on a busy machine.
    if (c.imageCover && !c.hidden) {
      ASSERT_TRUE(backend.pumpUntil([&] { return surfaceOf(static_cast<ui::ImageView&>(*cover)) != nullptr; }));
    }
    backend.pumpFor(20ms);
    const int coverDrawings = c.imageCover && !c.hidden ? 1 : 0;
    EXPECT_EQ(texturesAndCairoDrawings(gtk::widgetOf(*parent)).second, coverDrawings + (c.belowDrawn ? 1 : 0));
    parent->removeFromSuperview();
  }
}

// The widget's drawing, opacity included, rendered over white; the pixel's
// RGB and how many opacity groups the drawing holds.
std::pair<std::array<int, 3>, int> renderedOverWhite(GtkWidget* widget, int x, int y) {
  GskRenderNode* node = drawingOf(widget);
  cairo_surface_t* target =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
  cairo_t* cr = cairo_create(target);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (node) gsk_render_node_draw(node, cr);
  cairo_destroy(cr);
  const auto px = pixel(target, x, y);
  const int groups = countNodes(node, GSK_OPACITY_NODE);
  cairo_surface_destroy(target);
  if (node) gsk_render_node_unref(node);
  return {{px[0], px[1], px[2]}, groups};
}

// The splash overlay fades out over the page, and the main screen fades in
// with nothing but the overlay showing: each frame paints the picture with
// the alpha. A group would be one more window-sized surface every frame.
TEST_F(GtkStartupCostTest, AViewShowingOnlyAnOpaquePictureFadesWithoutAGroup) {
  struct Case {
    const char* name;
    bool nested;  // the picture in a subview covering the fading view, a page hidden below it
    bool translucentPicture;
    double cornerRadius;
    bool viewAbove;  // a small view above the picture
    int groups;
  };
  const Case cases[] = {
      {"the picture's own view", false, false, 0, false, 0},
      {"a view holding the picture over a hidden page", true, false, 0, false, 0},
      {"a translucent picture", false, true, 0, false, 1},
      {"rounded corners", false, false, 4, false, 1},
      {"a view above the picture", true, false, 0, true, 1},
  };
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  window->makeKeyAndVisible();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> px = plain(40, 40, 200, 100, 50, 255).rgba();
    if (c.translucentPicture) px[3] = 254;
    auto picture = std::make_shared<ui::ImageView>(Rect(0, 0, 40, 40), Image(40, 40, std::move(px)));
    std::shared_ptr<ui::View> fading = picture;
    if (c.nested) {
      fading = std::make_shared<ui::View>(Rect(0, 0, 40, 40));
      fading->setBackgroundColor(Color{0, 0, 1, 1});
      auto page = std::make_shared<ui::View>(Rect(0, 0, 40, 40));
      page->setBackgroundColor(Color{0, 1, 0, 1});
      fading->addSubview(page);
      fading->addSubview(picture);
      if (c.viewAbove) {
        auto above = std::make_shared<ui::View>(Rect(30, 30, 5, 5));
        above->setBackgroundColor(Color{0, 0, 0, 1});
        fading->addSubview(above);
      }
    }
    fading->layer().setCornerRadius(c.cornerRadius);
    window->addSubview(fading);
    ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(gtk::widgetOf(*fading)); }));
    fading->setAlpha(0.5);
    backend.pumpFor(20ms);
    const auto [rgb, groups] = renderedOverWhite(gtk::widgetOf(*fading), 10, 10);
    EXPECT_EQ(groups, c.groups);
    // Half the picture over white, whichever way it was painted.
    const std::array<int, 3> expected{228, 178, 153};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], expected[i], 2) << i;
    // Shown whole again, it is drawn as before.
    fading->setAlpha(1);
    backend.pumpFor(20ms);
    EXPECT_EQ(renderedOverWhite(gtk::widgetOf(*fading), 10, 10).second, 0);
    fading->removeFromSuperview();
  }
}

// The main screen fades in with only the overlay showing, then the overlay
// fades out over the page: the window's own drawing, which reuses what did
// not change, shows the second fade too.
TEST_F(GtkStartupCostTest, AfterAViewFadedItsPictureItselfASubviewFadesOnScreen) {
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  window->makeKeyAndVisible();
  auto screen = std::make_shared<ui::View>(Rect(0, 0, 40, 40));
  auto page = std::make_shared<ui::View>(Rect(0, 0, 40, 40));
  page->setBackgroundColor(Color{0, 0, 1, 1});
  auto overlay = std::make_shared<ui::ImageView>(Rect(0, 0, 40, 40), plain(40, 40, 200, 100, 50, 255));
  screen->addSubview(page);
  screen->addSubview(overlay);
  window->addSubview(screen);
  GtkWidget* widget = gtk::widgetOf(*screen);
  ASSERT_TRUE(backend.pumpUntil([&] { return gtk_widget_get_mapped(widget); }));
  GtkWidget* native = GTK_WIDGET(gtk_widget_get_native(widget));
  graphene_point_t at;
  const graphene_point_t inside = GRAPHENE_POINT_INIT(10, 10);
  ASSERT_TRUE(gtk_widget_compute_point(widget, native, &inside, &at));
  for (double alpha : {0.5, 1.0}) {
    screen->setAlpha(alpha);
    backend.pumpFor(40ms);
  }
  overlay->setAlpha(0.5);
  backend.pumpFor(40ms);
  const auto [rgb, groups] = renderedOverWhite(native, static_cast<int>(at.x), static_cast<int>(at.y));
  // Half the picture over the blue page.
  const std::array<int, 3> expected{100, 50, 153};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], expected[i], 2) << i;
}

TEST_F(GtkStartupCostTest, AtHalfItsSizeEachPixelIsTheMeanOfFourPremultiplied) {
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  window->makeKeyAndVisible();
  // Red, green, blue and transparent, as straight alpha.
  auto view = std::make_shared<ui::ImageView>(
      Rect(0, 0, 1, 1), Image(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0}));
  window->addSubview(view);
  ASSERT_TRUE(backend.pumpUntil([&] { return surfaceOf(*view) != nullptr; }));
  const auto px = pixel(surfaceOf(*view), 0, 0);
  const std::array<int, 4> mean{64, 64, 64, 191};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(px[c], mean[c]) << c;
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

// The launch image is decoded, while WebKit starts, with no more pixels than the display shows.
TEST_F(GtkStartupCostTest, TheLaunchImageIsDecodedAtTheScreensPixelSize) {
  ASSERT_GE(device().screenScale(), 1.0);
  const Image::Fit screen = device().screenPixels();
  const std::string name = mainBundle().launchImageName(device().screenBounds().size);
  ASSERT_FALSE(name.empty());
  auto preloaded = mainBundle().imageNamed(name);
  auto full = mainBundle().imageNamed(name);
  ASSERT_TRUE(preloaded && full);
  ASSERT_GT(full->width(), screen.width);  // the bundled picture has more pixels than this screen
  EXPECT_EQ(preloaded->width(), screen.width);
  EXPECT_EQ(preloaded->height(), screen.height);
}

TEST_F(GtkStartupCostTest, AWindowThatIsNeverShownHoldsNobodyUp) {
  auto window = std::make_shared<ui::Window>(device().screenBounds());
  bool ran = false;
  window->afterFirstFrame([&] { ran = true; });
  EXPECT_TRUE(backend.pumpUntil([&] { return ran; }));
}

}  // namespace
}  // namespace contract
