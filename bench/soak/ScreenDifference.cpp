/*
 * Loads two screenshots, checks that they have the same size and channel count, and counts the
 * pixels that differ at the same position.
 */
#include "ScreenDifference.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace soak {
namespace {

struct Image {
  explicit Image(const std::string& path) : pixbuf(gdk_pixbuf_new_from_file(path.c_str(), nullptr)) {}
  ~Image() {
    if (pixbuf) g_object_unref(pixbuf);
  }
  // The destructor drops the only reference held, so a copy would drop it twice.
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  GdkPixbuf* pixbuf;
};

}  // namespace

std::optional<double> changedShare(const std::string& before, const std::string& after) {
  const Image a(before), b(after);
  if (!a.pixbuf || !b.pixbuf) return std::nullopt;
  const int width = gdk_pixbuf_get_width(a.pixbuf), height = gdk_pixbuf_get_height(a.pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(a.pixbuf);
  if (width != gdk_pixbuf_get_width(b.pixbuf) || height != gdk_pixbuf_get_height(b.pixbuf) ||
      channels != gdk_pixbuf_get_n_channels(b.pixbuf) || width == 0 || height == 0)
    return std::nullopt;
  // Rows may end in padding, so each image is stepped by its own stride. Three bytes per pixel are
  // compared, which leaves out a fourth, alpha.
  const int strideA = gdk_pixbuf_get_rowstride(a.pixbuf), strideB = gdk_pixbuf_get_rowstride(b.pixbuf);
  const guchar* pa = gdk_pixbuf_read_pixels(a.pixbuf);
  const guchar* pb = gdk_pixbuf_read_pixels(b.pixbuf);
  long changed = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      changed += std::memcmp(pa + y * strideA + x * channels, pb + y * strideB + x * channels, 3) != 0;
  // 50 changed pixels in a 100 x 50 image give 0.01.
  return static_cast<double>(changed) / (static_cast<double>(width) * height);
}

}  // namespace soak
