#include "platform/gtk/ImageWidget.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>

namespace platform::gtk::image_widget {
namespace {

struct State {
  std::optional<Image> image;
  bool opaque = false;                 // every pixel of the image has full alpha
  cairo_surface_t* surface = nullptr;  // premultiplied, at the size last drawn in device pixels

  void dropSurface() {
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
  }
  ~State() { dropSurface(); }
};

State& stateOf(GtkWidget* widget) { return *static_cast<State*>(g_object_get_data(G_OBJECT(widget), "merova-image")); }

std::uint32_t premultiplied(const std::uint8_t* p) {
  const unsigned a = p[3];
  auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
  return a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
}

bool hasFullAlpha(const Image& image) {
  const auto& px = image.rgba();
  for (std::size_t i = 3; i < px.size(); i += 4)
    if (px[i] != 255) return false;
  return true;
}

// Half the size in each direction, each pixel the mean of four: the
// splash artwork is drawn at half its pixels. One pass, and no full-size
// copy of the picture.
cairo_surface_t* halvedSurface(const Image& image, cairo_format_t format) {
  const int w = image.width() / 2, h = image.height() / 2, source = image.width() * 4;
  cairo_surface_t* out = cairo_image_surface_create(format, w, h);
  const int stride = cairo_image_surface_get_stride(out);
  unsigned char* data = cairo_image_surface_get_data(out);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* top = image.rgba().data() + static_cast<size_t>(2 * y) * source;
    const std::uint8_t* bottom = top + source;
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x, top += 8, bottom += 8) {
      const std::uint32_t p[4] = {premultiplied(top), premultiplied(top + 4), premultiplied(bottom),
                                  premultiplied(bottom + 4)};
      std::uint32_t mean = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        unsigned sum = 2;
        for (std::uint32_t v : p) sum += v >> shift & 255;
        mean |= (sum / 4) << shift;
      }
      row[x] = mean;
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

// Straight-alpha RGBA to cairo's premultiplied native-endian ARGB32 (RGB24
// when opaque), scaled to width x height with a good filter.
cairo_surface_t* premultipliedSurface(const Image& image, bool opaque, int width, int height) {
  const int w = image.width(), h = image.height();
  // A picture without transparency is painted as a copy: cairo turns OVER
  // from an opaque surface into SOURCE, which pixman does without blending.
  const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  if (width * 2 == w && height * 2 == h) return halvedSurface(image, format);
  cairo_surface_t* full = cairo_image_surface_create(format, w, h);
  const int stride = cairo_image_surface_get_stride(full);
  unsigned char* out = cairo_image_surface_get_data(full);
  const std::uint8_t* in = image.rgba().data();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x, in += 4) row[x] = premultiplied(in);
  }
  cairo_surface_mark_dirty(full);
  if (width == w && height == h) return full;
  cairo_surface_t* shown = cairo_image_surface_create(format, width, height);
  cairo_t* cr = cairo_create(shown);
  cairo_scale(cr, static_cast<double>(width) / w, static_cast<double>(height) / h);
  cairo_set_source_surface(cr, full, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(full);
  cairo_surface_flush(shown);
  return shown;
}

void paintState(State& state, GtkWidget* widget, cairo_t* cr, int width, int height, double alpha) {
  if (!state.image || width <= 0 || height <= 0) return;
  const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
  const int w = width * scale, h = height * scale;
  if (!state.surface || cairo_image_surface_get_width(state.surface) != w ||
      cairo_image_surface_get_height(state.surface) != h) {
    state.dropSurface();
    state.surface = premultipliedSurface(*state.image, state.opaque, w, h);
    // What the start left free in the heaps (the decode's rows, the other
    // threads' arenas) is given back: without a trim it stays resident
    // for the session (1.8 MB at the splash).
    malloc_trim(0);
  }
  cairo_save(cr);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  cairo_set_source_surface(cr, state.surface, 0, 0);
  if (alpha < 1) cairo_paint_with_alpha(cr, alpha);
  else cairo_paint(cr);
  cairo_restore(cr);
}

void draw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data) {
  paintState(*static_cast<State*>(data), GTK_WIDGET(area), cr, width, height, 1);
}

}  // namespace

GtkWidget* create() {
  GtkWidget* area = gtk_drawing_area_new();
  auto* state = new State;
  g_object_set_data_full(G_OBJECT(area), "merova-image", state, [](gpointer p) { delete static_cast<State*>(p); });
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw, state, nullptr);
  return area;
}

void setImage(GtkWidget* widget, const std::optional<Image>& image) {
  State& state = stateOf(widget);
  const bool drawable = image && image->width() > 0 && image->height() > 0 &&
                        image->rgba().size() >= static_cast<size_t>(image->width()) * image->height() * 4;
  state.image = drawable ? image : std::nullopt;
  state.opaque = state.image && hasFullAlpha(*state.image);
  state.dropSurface();
  gtk_widget_queue_draw(widget);
}

bool isImageWidget(GtkWidget* widget) {
  return widget && g_object_get_data(G_OBJECT(widget), "merova-image") != nullptr;
}

void paint(GtkWidget* widget, cairo_t* cr, double alpha) {
  paintState(stateOf(widget), widget, cr, gtk_widget_get_width(widget), gtk_widget_get_height(widget), alpha);
}

cairo_surface_t* surface(GtkWidget* widget) { return stateOf(widget).surface; }

bool isOpaque(GtkWidget* widget) { return stateOf(widget).opaque; }

}  // namespace platform::gtk::image_widget
