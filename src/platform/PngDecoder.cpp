#include "platform/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace platform::png {
namespace {

struct Source {
  const std::string* bytes = nullptr;
  std::size_t at = 0;
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (length > source->bytes->size() - source->at) png_error(png, "the data ends early");
  std::memcpy(out, source->bytes->data() + source->at, length);
  source->at += length;
}

// libpng's errors end in a jump back to decode(); its warnings (a damaged
// ancillary chunk) leave the picture as it is.
[[noreturn]] void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// Everything decode() changes after its setjmp lives here, behind a pointer
// set before it: after a jump, locals changed since are indeterminate.
struct Work {
  Source source;
  std::vector<std::uint8_t> row;
  PixelBytes out;
  PixelBytes whole;                    // an interlaced picture at its own size, before it is scaled
  std::vector<int> column;             // the output column of each input column
  std::vector<double> perColumn;       // 1 / how many input columns each output column takes
  std::vector<std::uint64_t> sums;     // per output pixel of the row under way: r*a, g*a, b*a, a
};

// Writes output row `y` as the mean of the `rows` input rows summed into it.
// In floating point: four integer divisions a pixel took longer than the
// rest of the decode.
void flush(Work& w, int width, int y, std::uint64_t rows) {
  std::uint8_t* px = w.out.data() + static_cast<std::size_t>(y) * width * 4;
  const std::uint64_t* s = w.sums.data();
  const double perRow = 1.0 / static_cast<double>(rows);
  for (int x = 0; x < width; ++x, px += 4, s += 4) {
    if (s[3] == 0) {
      std::memset(px, 0, 4);
      continue;
    }
    const double perAlpha = 1.0 / static_cast<double>(s[3]);
    for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(static_cast<double>(s[c]) * perAlpha + 0.5);
    px[3] = static_cast<std::uint8_t>(static_cast<double>(s[3]) * perRow * w.perColumn[x] + 0.5);
  }
  std::fill(w.sums.begin(), w.sums.end(), 0);
}

void accumulate(Work& w, const std::uint8_t* p, int width) {
  for (int x = 0; x < width; ++x, p += 4) {
    std::uint64_t* s = &w.sums[static_cast<std::size_t>(w.column[x]) * 4];
    const std::uint32_t a = p[3];
    s[0] += p[0] * a;
    s[1] += p[1] * a;
    s[2] += p[2] * a;
    s[3] += a;
  }
}

}  // namespace

std::optional<Image> decode(const std::string& bytes, Image::Fit fit) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  const auto work = std::make_unique<Work>();
  work->source.bytes = &bytes;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &work->source, readBytes);
  png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (static_cast<long long>(width) * height > Image::kMaxPixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  // Every colour type and depth as 8-bit RGBA; transparency chunks become alpha.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  if (interlaced) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(stride)) png_error(png, "not 8-bit RGBA rows");

  const auto [fw, fh] = Image::fitted(w, h, fit);
  const bool scaled = fw != w || fh != h;
  if (interlaced) {
    // Each pass fills in more of every row: all of them, whole, then.
    PixelBytes& whole = scaled ? work->whole : work->out;
    whole.resize(stride * h);
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = whole.data() + static_cast<std::size_t>(y) * stride;
    png_read_image(png, rows.data());
  }
  work->out.resize(static_cast<std::size_t>(fw) * fh * 4);
  if (!scaled) {
    if (!interlaced)
      for (int y = 0; y < h; ++y) png_read_row(png, work->out.data() + static_cast<std::size_t>(y) * stride, nullptr);
  } else {
    if (!interlaced) work->row.resize(stride);
    work->column.resize(w);
    work->perColumn.assign(fw, 0);
    work->sums.assign(static_cast<std::size_t>(fw) * 4, 0);
    for (int x = 0; x < w; ++x) ++work->perColumn[work->column[x] = static_cast<int>(static_cast<long long>(x) * fw / w)];
    for (double& n : work->perColumn) n = 1.0 / n;
    int target = 0;
    std::uint64_t rows = 0;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = interlaced ? work->whole.data() + static_cast<std::size_t>(y) * stride : work->row.data();
      if (!interlaced) png_read_row(png, work->row.data(), nullptr);
      const int to = static_cast<int>(static_cast<long long>(y) * fh / h);
      if (to != target) {
        flush(*work, fw, target, rows);
        target = to;
        rows = 0;
      }
      accumulate(*work, row, w);
      ++rows;
    }
    flush(*work, fw, target, rows);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return Image::fromPixels(fw, fh, std::move(work->out));
}

}  // namespace platform::png
