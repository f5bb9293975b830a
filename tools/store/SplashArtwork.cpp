#include "SplashArtwork.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace merova::store {

namespace {

// One season of the promotion: its colours, its motif and its words.
struct Season {
  const char* groundTop;
  const char* groundBottom;
  const char* glow;
  const char* soft;   // the Korean headline and the footer
  const char* muted;  // the dates and the small print
  const char* motif;  // a symbol of the drawing
  const char* season;
  const char* tagline;
  const char* discount;
  const char* headline;
  const char* dates;
};

constexpr Season kSeasons[] = {
    {"#123f3a", "#04130f", "#2f7f68", "#d9efe6", "#8fb8aa", "blossom", "SPRING", "NEW ARRIVALS", "30%",
     "봄 신상품 컬렉션", "03.01 — 04.30 · 온라인 단독 혜택"},
    {"#0c2f57", "#030a18", "#2a73b0", "#dbe9f6", "#8fa9c4", "sun", "SUMMER", "VACATION ESSENTIALS", "40%",
     "여름 휴가 필수템 특가", "06.01 — 08.31 · 온라인 단독 혜택"},
    {"#4d2310", "#140803", "#a35a26", "#f3e0d0", "#c49c80", "leaf", "AUTUMN", "BEAUTY WEEK", "35%", "가을 뷰티 위크",
     "09.01 — 10.31 · 온라인 단독 혜택"},
    {"#420b1d", "#12030a", "#7a1d33", "#f0d9dd", "#c99ca6", "snowflake", "WINTER", "HOLIDAY EXCLUSIVE", "50%",
     "인기 브랜드 시즌 특가", "12.01 — 01.31 · 온라인 단독 혜택"},
};

// Version 1 is spring, 2 summer, and round again.
const Season& seasonOf(long long version) {
  constexpr long long count = std::size(kSeasons);
  return kSeasons[static_cast<std::size_t>(((version - 1) % count + count) % count)];
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

template <typename T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

std::string takeError(GError* error) {
  std::string why = error ? error->message : "unknown error";
  g_clear_error(&error);
  return why;
}

}  // namespace

std::string splashSvg(int width, int height, long long version) {
  // The layout is drawn on a canvas 750 wide; a screen shorter than the
  // 750 x 1334 one scales it down by its height, as the bundled artwork does.
  const double viewHeight = 750.0 * height / width;
  const Season& s = seasonOf(version);
  const std::map<std::string_view, std::string> names{
      {"width", std::to_string(width)},
      {"height", std::to_string(height)},
      {"viewHeight", number(viewHeight)},
      {"centreY", number(viewHeight * 0.47)},
      {"scale", number(std::min(1.0, viewHeight / 1334))},
      {"frameHeight", number(viewHeight - 68)},
      {"innerFrameHeight", number(viewHeight - 84)},
      {"groundTop", s.groundTop},
      {"groundBottom", s.groundBottom},
      {"glow", s.glow},
      {"soft", s.soft},
      {"muted", s.muted},
      {"motif", s.motif},
      {"season", s.season},
      {"tagline", s.tagline},
      {"discount", s.discount},
      {"headline", s.headline},
      {"dates", s.dates},
      {"version", std::to_string(version)},
  };
  const std::string_view drawing = splashSvgTemplate();
  std::string out;
  out.reserve(drawing.size() + 512);
  std::size_t at = 0;
  while (true) {
    const std::size_t open = drawing.find("{{", at);
    const std::size_t close = open == std::string_view::npos ? open : drawing.find("}}", open);
    if (close == std::string_view::npos) break;
    out += drawing.substr(at, open - at);
    const auto name = names.find(drawing.substr(open + 2, close - open - 2));
    // A name the store does not know stays as it is, and the drawing will not parse.
    out += name == names.end() ? std::string(drawing.substr(open, close + 2 - open)) : name->second;
    at = close + 2;
  }
  out += drawing.substr(at);
  return out;
}

std::optional<std::string> splashPng(int width, int height, long long version, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<std::string> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (width <= 0 || height <= 0) return fail("the size must be positive");
  const std::string svg = splashSvg(width, height, version);
  GError* problem = nullptr;
  // Named, not sniffed: a drawing that opens with a long comment does not look like SVG to the sniffer.
  Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("svg", &problem));
  if (!loader) return fail("no SVG loader: " + takeError(problem));
  const bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(svg.data()), svg.size(), &problem);
  if (!gdk_pixbuf_loader_close(loader.get(), read ? &problem : nullptr) || !read)
    return fail("the drawing did not render: " + takeError(problem));
  GdkPixbuf* drawn = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!drawn) return fail("the drawing did not render");
  if (gdk_pixbuf_get_width(drawn) != width || gdk_pixbuf_get_height(drawn) != height)
    return fail("the drawing rendered at another size");
  // The artwork is opaque: a PNG without an alpha channel is a quarter smaller.
  Owned<GdkPixbuf> opaque(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!opaque) return fail("no memory for the picture");
  // The drawing's own ground covers it whole, so its alpha is opaque throughout: the colours are kept as drawn.
  const int fromStride = gdk_pixbuf_get_rowstride(drawn), toStride = gdk_pixbuf_get_rowstride(opaque.get());
  const int fromStep = gdk_pixbuf_get_n_channels(drawn);
  const guchar* from = gdk_pixbuf_read_pixels(drawn);
  guchar* to = gdk_pixbuf_get_pixels(opaque.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::copy_n(from + y * fromStride + x * fromStep, 3, to + y * toStride + x * 3);
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(opaque.get(), &bytes, &size, "png", &problem, "compression", "6", nullptr))
    return fail("the picture was not encoded: " + takeError(problem));
  std::string png(bytes, size);
  g_free(bytes);
  return png;
}

}  // namespace merova::store
