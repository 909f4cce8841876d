#include "JpegImage.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE without including its header
#include <string>
#include <utility>

#include <jpeglib.h>

#include "Errors.h"

namespace cobalune {
namespace {

constexpr char kNotJpeg[] = "The picture is not a valid JPEG image";

// Real progressive pictures have about ten scans. A stream with thousands of tiny scans only
// keeps the decoder busy, so it is refused as damaged.
constexpr int kMaxScans = 256;

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so the pointer libjpeg hands back is a pointer to the whole
  std::jmp_buf jump;
};

// Everything libjpeg touches. It lives in DecodeJpeg's frame, so the decoder is freed on every
// path: a finished picture, a libjpeg error (longjmp back into Decode), a bad_alloc.
struct Decoder {
  jpeg_decompress_struct cinfo{};  // zeroed, so destroying it before creation is harmless
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  const uint8_t* data = nullptr;
  size_t size = 0;
  DecodedImage image;

  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() { jpeg_destroy_decompress(&cinfo); }
};

enum class Outcome { kDecoded, kInvalid, kCmyk, kTooLarge };

// libjpeg is C: a C++ exception must not pass through its frames, so its errors jump back
// to the setjmp in Decode, which turns them into an outcome.
[[noreturn]] void JumpOnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings about damaged data would otherwise go to stderr.
void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

void LimitScans(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    JumpOnError(cinfo);
  }
}

// No object with a destructor may live in this frame: a longjmp skips destructors. All state
// is in the caller's Decoder.
Outcome Decode(Decoder& d) {
  d.cinfo.err = jpeg_std_error(&d.errors.pub);
  d.errors.pub.error_exit = JumpOnError;
  d.errors.pub.emit_message = IgnoreMessage;
  d.errors.pub.output_message = IgnoreOutput;
  if (setjmp(d.errors.jump)) return Outcome::kInvalid;

  jpeg_create_decompress(&d.cinfo);
  d.progress.progress_monitor = LimitScans;
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, d.data, d.size);
  if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return Outcome::kInvalid;

  switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      return Outcome::kCmyk;  // libjpeg has no conversion to RGB for these
    default:
      return Outcome::kInvalid;
  }
  // Checked before start, since a progressive picture takes its memory there.
  if (uint64_t{d.cinfo.image_width} * d.cinfo.image_height > kMaxJpegPixels) {
    return Outcome::kTooLarge;
  }

  d.cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d.cinfo);
  if (d.cinfo.output_components != 3 || d.cinfo.output_width != d.cinfo.image_width ||
      d.cinfo.output_height != d.cinfo.image_height) {
    return Outcome::kInvalid;
  }
  const size_t stride = size_t{d.cinfo.output_width} * 3;
  d.image.width = static_cast<int>(d.cinfo.output_width);
  d.image.height = static_cast<int>(d.cinfo.output_height);
  d.image.rgb.resize(stride * d.cinfo.output_height);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = d.image.rgb.data() + stride * d.cinfo.output_scanline;
    // The memory source never suspends, so a row that does not come is an error.
    if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) return Outcome::kInvalid;
  }
  jpeg_finish_decompress(&d.cinfo);
  return Outcome::kDecoded;
}

}  // namespace

DecodedImage DecodeJpeg(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) throw Exception(kNotJpeg);
  Decoder d;
  d.data = data;
  d.size = size;
  switch (Decode(d)) {
    case Outcome::kDecoded:
      return std::move(d.image);
    case Outcome::kCmyk:
      throw Exception("The picture is a CMYK JPEG image, which cannot be shown");
    case Outcome::kTooLarge:
      throw Exception("The picture is too large: " + std::to_string(d.cinfo.image_width) + " x " +
                      std::to_string(d.cinfo.image_height) + " pixels");
    case Outcome::kInvalid:
      break;
  }
  throw Exception(kNotJpeg);
}

}  // namespace cobalune
