// Decoding of the header's JPEG picture with libjpeg. Display-free, so the core and its unit
// tests use it without GTK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cobalune {

struct DecodedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, row-major, no padding
};

// The largest picture DecodeJpeg accepts, in pixels; larger ones are refused before any
// pixel memory is taken.
inline constexpr uint64_t kMaxJpegPixels = 64ull * 1024 * 1024;

// Decodes a baseline or progressive JPEG into 8-bit RGB; grayscale pictures come out as RGB
// too. Damage that libjpeg can step over (a stream cut short inside the picture data, stray
// bytes) gives a picture whose missing part is grey, as browsers show it. Raises
// cobalune::Exception for data that is not a JPEG image, for CMYK pictures and for pictures
// larger than kMaxJpegPixels. Writes nothing to stderr.
DecodedImage DecodeJpeg(const uint8_t* data, size_t size);

}  // namespace cobalune
