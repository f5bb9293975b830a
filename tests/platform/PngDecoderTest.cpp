// PNG decoding row by row to the size shown: every colour type as RGBA, the
// mean of what each pixel covers, and damaged data refused.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Image.h"

namespace {

using platform::Image;

// Encodes small pictures in memory with libpng, hands the bytes to Image::decode and compares the
// result with RGBA values worked out by hand. Each test fills a Picture, encode turns it into a
// PNG string through the append callback, and the decoded size and samples are checked. Where
// decode gets a size as well, the picture has to come out reduced to it. The damage test cuts or
// alters a good string and expects no image.
struct Picture {
  int width = 0, height = 0;
  int colourType = PNG_COLOR_TYPE_RGBA;
  int bitDepth = 8;
  bool interlaced = false;
  // encode divides this by the height to find the row length, so every row must take the same
  // number of bytes and the height must not be 0.
  std::vector<std::uint8_t> samples;      // rows as the colour type and depth store them
  std::vector<png_color> palette;         // for PNG_COLOR_TYPE_PALETTE
  // One alpha value per palette entry, from entry 0 on. It may be shorter than the palette; the
  // entries left over are opaque.
  std::vector<std::uint8_t> transparency; // tRNS of a palette
};

// libpng calls this for each piece of output. The pointer it gets back is the string encode
// registered, so that string must live until writing has ended.
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

std::string encode(const Picture& p) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // An error inside libpng jumps back to this line with a value other than 0. The empty string
  // then tells the caller that nothing was encoded.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, p.width, p.height, p.bitDepth, p.colourType,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency have to be set before png_write_info, which writes their chunks ahead
  // of the pixel data.
  if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
  if (!p.transparency.empty())
    png_set_tRNS(png, info, p.transparency.data(), static_cast<int>(p.transparency.size()), nullptr);
  png_write_info(png, info);
  // The row length follows from the data and not from width and depth: the 2 by 2 RGB case has 12
  // bytes, so 6 a row, and the two 1-bit pixels share a single byte.
  const std::size_t stride = p.samples.size() / p.height;
  std::vector<png_bytep> rows;
  for (int y = 0; y < p.height; ++y) rows.push_back(const_cast<png_bytep>(p.samples.data() + y * stride));
  // Takes all rows at once because an interlaced picture is written in several passes over them;
  // this call makes the passes itself.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PngDecoder, EveryColourTypeComesOutAsRgba) {
  struct Case {
    const char* name;
    Picture picture;
    std::vector<std::uint8_t> rgba;
  };
  // Samples under 8 bits are packed from the high bit down, so 0x40 starts with 0 and 1: black,
  // then white. Of 16-bit samples the high byte stays, 0x12 of 0x1234. The palette case has
  // indices 1 and 0, and its single transparency value 77 belongs to entry 0, so the second pixel
  // gets it.
  const Case cases[] = {
      {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {10, 200}, {}, {}}, {10, 10, 10, 255, 200, 200, 200, 255}},
      {"grey with alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {10, 0, 200, 128}, {}, {}},
       {10, 10, 10, 0, 200, 200, 200, 128}},
      {"grey in 1 bit", {2, 1, PNG_COLOR_TYPE_GRAY, 1, false, {0x40}, {}, {}}, {0, 0, 0, 255, 255, 255, 255, 255}},
      {"RGB", {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3}, {}, {}}, {1, 2, 3, 255}},
      {"RGB in 16 bits", {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}, {}, {}},
       {0x12, 0x56, 0x9a, 255}},
      {"palette with transparency",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {1, 0}, {{9, 8, 7}, {200, 100, 50}}, {77}},
       {200, 100, 50, 255, 9, 8, 7, 77}},
      {"palette without", {1, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0}, {{9, 8, 7}}, {}}, {9, 8, 7, 255}},
      {"interlaced", {2, 2, PNG_COLOR_TYPE_RGB, 8, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {}},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encode(c.picture);
    ASSERT_FALSE(bytes.empty());
    auto image = Image::decode(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), c.picture.width);
    EXPECT_EQ(image->rgba(), c.rgba);
  }
}

TEST(PngDecoder, EachPixelIsTheMeanOfThoseItCoversColourWeighedByAlpha) {
  // Three across into two: the first takes two pixels, the second one.
  Picture thirds{3, 1, PNG_COLOR_TYPE_RGBA, 8, false, {255, 0, 0, 0, 0, 0, 255, 255, 40, 50, 60, 255}, {}, {}};
  // The alpha of the first result is (0 + 255) / 2 = 127.5, expected rounded up to 128.
  auto image = Image::decode(encode(thirds), {2, 1});
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), 2);
  // A transparent red adds nothing of its colour: blue at half alpha.
  const std::vector<std::uint8_t> expected{0, 0, 255, 128, 40, 50, 60, 255};
  EXPECT_EQ(image->rgba(), expected);
  // Read whole first, an interlaced picture comes out the same.
  Picture interlaced = thirds;
  interlaced.interlaced = true;
  EXPECT_EQ(Image::decode(encode(interlaced), {2, 1})->rgba(), expected);

  // Down as across: four rows into two, each the mean of two.
  Picture column{1, 4, PNG_COLOR_TYPE_GRAY, 8, false, {0, 100, 200, 250}, {}, {}};
  auto halved = Image::decode(encode(column), {1, 2});
  ASSERT_TRUE(halved);
  ASSERT_EQ(halved->height(), 2);
  // (0 + 100) / 2 = 50 and (200 + 250) / 2 = 225; grey has no alpha of its own, so it stays 255.
  EXPECT_EQ(halved->rgba(), (std::vector<std::uint8_t>{50, 50, 50, 255, 225, 225, 225, 255}));

  // Nothing visible at all stays transparent.
  Picture clear{2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {9, 9, 9, 0, 7, 7, 7, 0}, {}, {}};
  // The alpha weights add up to 0, so no weighted mean exists. The expected colour is 0, not the 9
  // or 7 of the hidden pixels.
  EXPECT_EQ(Image::decode(encode(clear), {1, 1})->rgba(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(PngDecoder, DamagedDataIsRefused) {
  std::vector<std::uint8_t> samples;
  for (int i = 0; i < 64 * 64 * 3; ++i) samples.push_back(static_cast<std::uint8_t>(i * 7));
  const std::string good = encode({64, 64, PNG_COLOR_TYPE_RGB, 8, false, samples, {}, {}});
  // The undamaged bytes must decode first, or the refusals below would prove nothing.
  ASSERT_TRUE(Image::decode(good));
  const std::size_t idat = good.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::string flipped = good;
  flipped[idat + 20] = static_cast<char>(flipped[idat + 20] ^ 0x55);  // the chunk's CRC no longer matches
  // The first 33 bytes are the 8 of the signature and the 25 of the IHDR chunk, so that case holds
  // no pixel data at all. The other cut ends 36 bytes after the IDAT type.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut in the pixel data", good.substr(0, idat + 40)},
      {"cut after the header", good.substr(0, 33)},
      {"a pixel-data byte changed", flipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Image::decode(c.bytes));
    // Asked for at a reduced size, damaged data must be refused too, not answered with the rows
    // read so far.
    EXPECT_FALSE(Image::decode(c.bytes, {16, 16}));
  }
}

}  // namespace
