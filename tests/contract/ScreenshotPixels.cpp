/*
 * Decodes a PNG through GDK and returns one pixel as plain RGB, which near compares channel by
 * channel. pixelAt decodes the whole file on each call, and near counts its nullopt as no match,
 * so a test can chain the two without checking in between.
 */
#include "ScreenshotPixels.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <vector>

namespace contract {

std::optional<Pixel> pixelAt(const std::string& png, int x, int y) {
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(png.c_str(), &error);
  if (!texture) {
    g_clear_error(&error);
    return std::nullopt;
  }
  const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
  std::vector<guchar> data(static_cast<size_t>(w) * h * 4);
  gdk_texture_download(texture, data.data(), static_cast<gsize>(w) * 4);  // cairo ARGB32: B G R A
  g_object_unref(texture);
  if (x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
  // Rows are packed without padding: in an image 10 wide, (3, 2) starts at byte (2 * 10 + 3) * 4 =
  // 92.
  const guchar* p = &data[(static_cast<size_t>(y) * w + x) * 4];
  return Pixel{p[2], p[1], p[0]};
}

bool near(const std::optional<Pixel>& p, Pixel want, int tolerance) {
  return p && std::abs(p->r - want.r) <= tolerance && std::abs(p->g - want.g) <= tolerance &&
         std::abs(p->b - want.b) <= tolerance;
}

}  // namespace contract
