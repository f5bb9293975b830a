#pragma once
// JPEG pictures, decoded by gdk-pixbuf, which GTK loads anyway: the
// backend's Image::JpegDecoder.
#include <optional>
#include <string>

#include "platform/Image.h"

namespace platform::gtk {

// Bytes whose JPEG header Image::decode has accepted; scaled down to fit
// bilinearly (at 2:1 each pixel is the mean of four). nullopt when they do
// not decode to the size their header gave.
std::optional<Image> decodeJpeg(const std::string& bytes, Image::Fit fit);

}  // namespace platform::gtk
