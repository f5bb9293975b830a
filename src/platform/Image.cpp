#include "platform/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "platform/Files.h"

namespace platform {

std::optional<Image> Image::decode(const std::string& bytes) {
  if (bytes.empty()) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<Image> image;
  if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, false, 0, 0, 0);
    const int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* px = gdk_pixbuf_read_pixels(rgba);
    std::vector<std::uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) std::copy_n(px + static_cast<size_t>(y) * stride, w * 4, out.data() + static_cast<size_t>(y) * w * 4);
    g_object_unref(rgba);
    image.emplace(w, h, std::move(out));
  }
  g_object_unref(loader);
  return image;
}

std::optional<Image> Image::load(const std::string& path) {
  auto bytes = files::read(path);
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

Result<std::string> Image::pngData() const {
  GBytes* pixels = g_bytes_new(rgba_->data(), rgba_->size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, true, 8, width_, height_, width_ * 4);
  g_bytes_unref(pixels);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    Error e{ErrorDomain::Image, 1, error ? error->message : "PNG encoding failed"};
    if (error) g_error_free(error);
    return e;
  }
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

}  // namespace platform
