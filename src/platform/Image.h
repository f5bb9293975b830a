#pragma once
// A decoded raster image (8-bit, kept as its opaque() tells) and its coding.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/PixelAllocator.h"
#include "platform/Result.h"

namespace platform {

// At most this many pixels across and down, keeping the aspect ratio;
// {0, 0} keeps the decoded size.
struct ImageFit {
  int width = 0, height = 0;
};

class Image {
 public:
  // From straight RGBA, 4 bytes a pixel.
  Image(int width, int height, const std::vector<std::uint8_t>& rgba);
  // The same, taking a decoder's buffer as it is.
  static Image fromPixels(int width, int height, PixelBytes rgba);

  // The largest image decoded: a small file can claim any size, and the
  // pixels are allocated whole.
  static constexpr int kMaxSide = 8192;
  static constexpr long long kMaxPixels = 40'000'000;

  using Fit = ImageFit;

  // Decodes PNG or JPEG bytes; nullopt when they are not a decodable image
  // or their header gives a size over the caps (checked before decoding).
  // A picture larger than `fit` is scaled down to it: what is only shown
  // keeps no more pixels than the screen has. PNG is decoded here; JPEG by
  // the backend's decoder, and not at all without one.
  static std::optional<Image> decode(const std::string& bytes, Fit fit = {});
  // Decodes JPEG bytes whose header size decode() has accepted, scaled down
  // to fit as decode() says; nullopt when they do not decode.
  using JpegDecoder = std::optional<Image> (*)(const std::string& bytes, Fit fit);
  // The backend's JPEG decoder, set as it starts (the headless one sets none).
  static void setJpegDecoder(JpegDecoder decoder);
  // Loads and decodes a regular file of at most files::kImageCap bytes;
  // nullopt when missing, unreadable or not an image within the caps.
  static std::optional<Image> load(const std::string& path, Fit fit = {});
  // The largest size within `fit` with the aspect ratio of width x height,
  // never larger than the picture itself.
  static std::pair<int, int> fitted(int width, int height, Fit fit);
  // The width and height a PNG or JPEG header gives; nullopt for other bytes.
  static std::optional<std::pair<int, int>> headerSize(const std::string& bytes);
  // The header's size when it is within the caps; a refusal is logged.
  static std::optional<std::pair<int, int>> acceptedSize(const std::string& bytes);
  // Encodes as PNG.
  Result<std::string> pngData() const;

  int width() const { return width_; }
  int height() const { return height_; }
  // Straight RGBA, 4 bytes a pixel; made afresh for an opaque picture.
  std::vector<std::uint8_t> rgba() const;
  // Whether every pixel has full alpha. An opaque picture keeps its pixels
  // as native-endian 32-bit words 0xffRRGGBB, the layout of the display's
  // image surfaces, so that a view shows them without a copy of its own.
  // Any other keeps straight RGBA: premultiplying it would lose colour.
  bool opaque() const { return opaque_; }
  // The pixels as kept, in the layout that opaque() tells.
  const PixelBytes& pixels() const { return *pixels_; }
  // Images are immutable and share their pixels; equal when they share them.
  bool operator==(const Image& o) const { return pixels_ == o.pixels_; }

 private:
  Image() = default;
  int width_ = 0, height_ = 0;
  bool opaque_ = false;
  std::shared_ptr<const PixelBytes> pixels_;
};

}  // namespace platform
