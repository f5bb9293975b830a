#include "platform/gtk/ui/ImageWidget.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>

namespace platform::gtk::image_widget {
namespace {

struct State {
  std::optional<Image> image;
  cairo_surface_t* surface = nullptr;  // premultiplied, at the size last drawn in device pixels

  void dropSurface() {
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
  }
  ~State() { dropSurface(); }
};

State& stateOf(GtkWidget* widget) { return *static_cast<State*>(g_object_get_data(G_OBJECT(widget), "merova-image")); }

const cairo_user_data_key_t kPixelsKey{};

// An opaque picture's own pixels as an RGB24 surface, without a copy; the
// surface keeps them alive for as long as a frame may still paint it.
cairo_surface_t* wrappedSurface(const Image& image) {
  auto* data = const_cast<unsigned char*>(image.pixels().data());
  cairo_surface_t* out =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, image.width(), image.height(), image.width() * 4);
  cairo_surface_set_user_data(out, &kPixelsKey, new Image(image), [](void* p) { delete static_cast<Image*>(p); });
  return out;
}

std::uint32_t premultiplied(const std::uint8_t* p) {
  const unsigned a = p[3];
  auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
  return a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
}

// A picture with transparency, premultiplied into a surface of its size.
cairo_surface_t* premultipliedCopy(const Image& image) {
  const int w = image.width(), h = image.height();
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  const int stride = cairo_image_surface_get_stride(out);
  unsigned char* data = cairo_image_surface_get_data(out);
  const std::uint8_t* in = image.pixels().data();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x, in += 4) row[x] = premultiplied(in);
  }
  cairo_surface_mark_dirty(out);
  return out;
}

// Half the size in each direction, each pixel the mean of four: the
// splash artwork is drawn at half its pixels. One pass over premultiplied words.
cairo_surface_t* halvedSurface(cairo_surface_t* full, cairo_format_t format) {
  const int w = cairo_image_surface_get_width(full) / 2, h = cairo_image_surface_get_height(full) / 2;
  const int source = cairo_image_surface_get_stride(full);
  const unsigned char* in = cairo_image_surface_get_data(full);
  cairo_surface_t* out = cairo_image_surface_create(format, w, h);
  const int stride = cairo_image_surface_get_stride(out);
  unsigned char* data = cairo_image_surface_get_data(out);
  for (int y = 0; y < h; ++y) {
    const auto* top = reinterpret_cast<const std::uint32_t*>(in + static_cast<size_t>(2 * y) * source);
    const auto* bottom = reinterpret_cast<const std::uint32_t*>(in + static_cast<size_t>(2 * y + 1) * source);
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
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

// The picture as cairo's premultiplied native-endian ARGB32 (RGB24 when
// opaque), at width x height with a good filter. An opaque picture drawn
// at its own size is its own pixels.
cairo_surface_t* premultipliedSurface(const Image& image, int width, int height) {
  const int w = image.width(), h = image.height();
  // A picture without transparency is painted as a copy: cairo turns OVER
  // from an opaque surface into SOURCE, which pixman does without blending.
  const cairo_format_t format = image.opaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  cairo_surface_t* full = image.opaque() ? wrappedSurface(image) : premultipliedCopy(image);
  if (width == w && height == h) return full;
  cairo_surface_t* shown = nullptr;
  if (width * 2 == w && height * 2 == h) {
    shown = halvedSurface(full, format);
  } else {
    shown = cairo_image_surface_create(format, width, height);
    cairo_t* cr = cairo_create(shown);
    cairo_scale(cr, static_cast<double>(width) / w, static_cast<double>(height) / h);
    cairo_set_source_surface(cr, full, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(shown);
  }
  cairo_surface_destroy(full);
  return shown;
}

void paintState(State& state, GtkWidget* widget, cairo_t* cr, int width, int height, double alpha) {
  if (!state.image || width <= 0 || height <= 0) return;
  const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
  const int w = width * scale, h = height * scale;
  if (!state.surface || cairo_image_surface_get_width(state.surface) != w ||
      cairo_image_surface_get_height(state.surface) != h) {
    state.dropSurface();
    state.surface = premultipliedSurface(*state.image, w, h);
    // What the start left free in the heaps' bins (the decode's rows, the
    // first handshakes) is given back: without a trim it stays resident
    // for the session.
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
                        image->pixels().size() >= static_cast<size_t>(image->width()) * image->height() * 4;
  state.dropSurface();
  state.image = drawable ? image : std::nullopt;
  gtk_widget_queue_draw(widget);
}

bool isImageWidget(GtkWidget* widget) {
  return widget && g_object_get_data(G_OBJECT(widget), "merova-image") != nullptr;
}

void paint(GtkWidget* widget, cairo_t* cr, double alpha) {
  paintState(stateOf(widget), widget, cr, gtk_widget_get_width(widget), gtk_widget_get_height(widget), alpha);
}

cairo_surface_t* surface(GtkWidget* widget) { return stateOf(widget).surface; }

bool isOpaque(GtkWidget* widget) {
  const State& state = stateOf(widget);
  return state.image && state.image->opaque();
}

}  // namespace platform::gtk::image_widget
