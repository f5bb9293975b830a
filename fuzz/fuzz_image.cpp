// Pictures come from the store (the splash artwork) and from the container
// (the stored copy another process may have written).
#include <cstdint>
#include <string>

#include "platform/Image.h"
#include "platform/gtk/ui/JpegDecoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // JPEG through the desktop backend's decoder, as the app decodes it.
  platform::Image::setJpegDecoder(platform::gtk::decodeJpeg);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the size to fit in, 0 for none.
  const platform::Image::Fit fit{data[0], data[1]};
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  if (auto image = platform::Image::decode(bytes, fit)) {
    const auto [w, h] = platform::Image::fitted(image->width(), image->height(), fit);
    if (image->rgba().size() != static_cast<size_t>(image->width()) * image->height() * 4) __builtin_trap();
    if (w != image->width() || h != image->height()) __builtin_trap();  // never larger than the fit
  }
  return 0;
}
