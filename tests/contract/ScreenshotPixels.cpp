#include "ScreenshotPixels.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <vector>

namespace contract {

namespace {

// The picture as cairo ARGB32 bytes (B G R A), with its size; no bytes when it does not load.
std::vector<guchar> pixelsOf(const std::string& png, int& w, int& h) {
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(png.c_str(), &error);
  if (!texture) {
    g_clear_error(&error);
    return {};
  }
  w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
  std::vector<guchar> data(static_cast<size_t>(w) * h * 4);
  gdk_texture_download(texture, data.data(), static_cast<gsize>(w) * 4);
  g_object_unref(texture);
  return data;
}

}  // namespace

std::optional<Pixel> pixelAt(const std::string& png, int x, int y) {
  int w = 0, h = 0;
  const auto data = pixelsOf(png, w, h);
  if (data.empty() || x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
  const guchar* p = &data[(static_cast<size_t>(y) * w + x) * 4];
  return Pixel{p[2], p[1], p[0]};
}

std::vector<Pixel> columnAt(const std::string& png, int x) {
  int w = 0, h = 0;
  const auto data = pixelsOf(png, w, h);
  std::vector<Pixel> column;
  if (data.empty() || x < 0 || x >= w) return column;
  for (int y = 0; y < h; ++y) {
    const guchar* p = &data[(static_cast<size_t>(y) * w + x) * 4];
    column.push_back({p[2], p[1], p[0]});
  }
  return column;
}

bool near(const std::optional<Pixel>& p, Pixel want, int tolerance) {
  return p && std::abs(p->r - want.r) <= tolerance && std::abs(p->g - want.g) <= tolerance &&
         std::abs(p->b - want.b) <= tolerance;
}

}  // namespace contract
