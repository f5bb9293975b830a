/*
 * Checks a picture's header before any pixels are decoded, then keeps the decoded pixels in one of
 * two layouts. File bytes go from load to decode, which has acceptedSize read and cap the size,
 * then hands them to the PNG decoder or to the JPEG function the backend registered. fromPixels
 * settles the layout once, and rgba and pngData turn it back into straight RGBA. The registered
 * JPEG function is the one piece of shared mutable state, so it must be set before JPEG bytes can
 * decode.
 */
#include "platform/Image.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/PngDecoder.h"
#include "platform/PngEncoder.h"

namespace platform {
namespace {

unsigned byteAt(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
unsigned be16(const std::string& s, std::size_t i) { return byteAt(s, i) << 8 | byteAt(s, i + 1); }
std::uint32_t be32(const std::string& s, std::size_t i) { return std::uint32_t(be16(s, i)) << 16 | be16(s, i + 2); }

// Set by the backend as it starts; decodes run on any queue.
std::atomic<Image::JpegDecoder> jpegDecoder{nullptr};

bool allOpaque(const PixelBytes& rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return false;
  return true;
}

}  // namespace

Image::Image(int width, int height, const std::vector<std::uint8_t>& rgba)
    : Image(fromPixels(width, height, PixelBytes(rgba.begin(), rgba.end()))) {}

Image Image::fromPixels(int width, int height, PixelBytes rgba) {
  Image image;
  image.width_ = width;
  image.height_ = height;
  // An empty buffer or one with a partial pixel counts as not opaque, so the loop below can step
  // four bytes at a time without running past the end.
  image.opaque_ = !rgba.empty() && rgba.size() % 4 == 0 && allOpaque(rgba);
  if (image.opaque_) {
    // In place: R, G, B, A bytes to one native word each.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      // The word is complete before memcpy overwrites its four source bytes. R 0x12, G 0x34, B
      // 0x56 becomes 0xff123456, whose byte order in memory is the machine's own.
      const std::uint32_t word = 0xff000000u | std::uint32_t(rgba[i]) << 16 | std::uint32_t(rgba[i + 1]) << 8 | rgba[i + 2];
      std::memcpy(rgba.data() + i, &word, 4);
    }
  }
  image.pixels_ = std::make_shared<const PixelBytes>(std::move(rgba));
  return image;
}

std::vector<std::uint8_t> Image::rgba() const {
  if (!opaque_) return {pixels_->begin(), pixels_->end()};
  std::vector<std::uint8_t> out(pixels_->size());
  for (std::size_t i = 0; i < out.size(); i += 4) {
    std::uint32_t word;
    std::memcpy(&word, pixels_->data() + i, 4);
    out[i] = static_cast<std::uint8_t>(word >> 16);
    out[i + 1] = static_cast<std::uint8_t>(word >> 8);
    out[i + 2] = static_cast<std::uint8_t>(word);
    out[i + 3] = 255;
  }
  return out;
}

std::optional<std::pair<int, int>> Image::headerSize(const std::string& bytes) {
  // PNG: the signature, then IHDR first, width and height big-endian.
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  if (bytes.size() >= 24 && bytes.compare(0, 8, kPng, 8) == 0 && bytes.compare(12, 4, "IHDR") == 0) {
    const std::uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
    // Sizes beyond int are clamped, as the cast could turn them negative; acceptedSize then
    // refuses them as over kMaxSide.
    if (w > 0x7fffffff || h > 0x7fffffff) return std::pair<int, int>(0x7fffffff, 0x7fffffff);
    return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
  }
  // JPEG: walk the segments to the first start-of-frame.
  if (bytes.size() >= 4 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8) {
    std::size_t i = 2;
    while (i + 4 <= bytes.size()) {
      if (byteAt(bytes, i) != 0xFF) return std::nullopt;
      const unsigned marker = byteAt(bytes, i + 1);
      if (marker == 0xFF) {  // fill byte
        ++i;
        continue;
      }
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
        i += 2;
        continue;
      }
      const unsigned length = be16(bytes, i + 2);
      // C4, C8 and CC lie in the start-of-frame range but are tables or reserved, so their bytes
      // hold no picture size.
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        // After the marker, two length bytes and one precision byte come height at i + 5 and width
        // at i + 7, so nine bytes are needed. The pair is returned width first.
        if (i + 9 > bytes.size()) return std::nullopt;
        return std::pair<int, int>(static_cast<int>(be16(bytes, i + 7)), static_cast<int>(be16(bytes, i + 5)));
      }
      // The length counts its own two bytes but not the marker: a segment at 2 with length 16 puts
      // the next marker at 20.
      if (length < 2) return std::nullopt;
      i += 2 + length;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> Image::acceptedSize(const std::string& bytes) {
  const auto size = headerSize(bytes);
  if (!size) return std::nullopt;
  const auto [width, height] = *size;
  // Both limits matter: 8192 x 8192 passes each side's cap but has 67,108,864 pixels. The product
  // is taken in 64 bits.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<long long>(width) * height > kMaxPixels) {
    log("image: refused a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    return std::nullopt;
  }
  return size;
}

std::pair<int, int> Image::fitted(int width, int height, Fit fit) {
  if (fit.width <= 0 || fit.height <= 0 || (width <= fit.width && height <= fit.height)) return {width, height};
  // The side that limits most decides; the other is rounded, and at least one pixel.
  if (static_cast<long long>(width) * fit.height >= static_cast<long long>(height) * fit.width) {
    const long long h = (static_cast<long long>(height) * fit.width + width / 2) / width;
    return {fit.width, static_cast<int>(std::max(1LL, h))};
  }
  const long long w = (static_cast<long long>(width) * fit.height + height / 2) / height;
  return {static_cast<int>(std::max(1LL, w)), fit.height};
}

void Image::setJpegDecoder(JpegDecoder decoder) { jpegDecoder = decoder; }

std::optional<Image> Image::decode(const std::string& bytes, Fit fit) {
  if (bytes.empty()) return std::nullopt;
  // Only the two formats we know the header of, and only within the caps.
  // The decoder of the format the header named, not one chosen by sniffing.
  if (!acceptedSize(bytes)) return std::nullopt;
  // The first byte is enough here, since acceptedSize let through only a PNG signature or a JPEG
  // start, 0xFF.
  if (byteAt(bytes, 0) == 0x89) return png::decode(bytes, fit);
  // Read once, so that the null test and the call use the same pointer even if another thread sets
  // it in between.
  const JpegDecoder jpeg = jpegDecoder;
  return jpeg ? jpeg(bytes, fit) : std::nullopt;
}

std::optional<Image> Image::load(const std::string& path, Fit fit) {
  auto bytes = files::readRegular(path, files::kImageCap);
  if (!bytes) {
    log("image: " + bytes.error().message);
    return std::nullopt;
  }
  // A missing file is an ordinary answer and is not logged, unlike the read errors above.
  if (!bytes.value()) return std::nullopt;
  return decode(*bytes.value(), fit);
}

Result<std::string> Image::pngData() const { return png::encode(width_, height_, rgba()); }

}  // namespace platform
