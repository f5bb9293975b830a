#include "platform/gtk/ui/JpegDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>

#include "platform/gtk/GObjectPtr.h"

namespace platform::gtk {

std::optional<Image> decodeJpeg(const std::string& bytes, Image::Fit fit) {
  // The JPEG decoder by name, not one chosen by sniffing the bytes.
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("jpeg", nullptr));
  if (!loader) return std::nullopt;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  // The decoder must have read the size the header gave (a second frame header cannot enlarge it).
  const int channels = pixbuf ? gdk_pixbuf_get_n_channels(pixbuf) : 0;
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4) ||
      gdk_pixbuf_get_width(pixbuf) > Image::kMaxSide || gdk_pixbuf_get_height(pixbuf) > Image::kMaxSide)
    return std::nullopt;
  GObjectPtr<GdkPixbuf> scaled;
  const auto [fw, fh] = Image::fitted(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), fit);
  if (fw != gdk_pixbuf_get_width(pixbuf) || fh != gdk_pixbuf_get_height(pixbuf)) {
    // Bilinear weighs colour by alpha; at 2:1 it is the mean of four pixels.
    scaled = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(pixbuf, fw, fh, GDK_INTERP_BILINEAR));
    if (scaled) pixbuf = scaled.get();
  }
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
  // Straight into RGBA: no third copy of the pixels to add the alpha.
  PixelBytes out(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const guchar* in = px + static_cast<size_t>(y) * stride;
    std::uint8_t* row = out.data() + static_cast<size_t>(y) * w * 4;
    if (channels == 4) {
      std::copy_n(in, static_cast<size_t>(w) * 4, row);
      continue;
    }
    for (int x = 0; x < w; ++x, in += 3, row += 4) {
      row[0] = in[0];
      row[1] = in[1];
      row[2] = in[2];
      row[3] = 255;
    }
  }
  return Image::fromPixels(w, h, std::move(out));
}

}  // namespace platform::gtk
