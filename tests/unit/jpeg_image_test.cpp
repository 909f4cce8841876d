/*
 * Checks DecodeJpeg with pictures that libjpeg's own compressor makes in memory, and with one
 * picture from the source tree. Pixels from a formula are encoded, then either decoded and
 * compared within a tolerance, or cut, patched or damaged first to see which error comes back.
 * Most decodes run with stderr captured, because libjpeg's standard handlers print there and the
 * decoder must stay silent. GoogleTest allows one such capture at a time, so each must be closed
 * before the next begins. The random data has fixed seeds, so a failure can be repeated.
 */
#include "JpegImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>  // jpeglib.h uses FILE without including its header
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "Errors.h"

namespace cobalune {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kNotJpeg[] = "The picture is not a valid JPEG image";

// A test picture: smooth, so JPEG keeps it close. Gray pictures have one byte a pixel.
Bytes MakePixels(int width, int height, int components) {
  Bytes pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        // A 24 x 16 colour picture peaks at 40 + 46 + 45 + 100 = 231, so nothing wraps where
        // decoded pixels are compared with these. Taller or four-component pictures do pass 255
        // and wrap, which is harmless while their tests compare two decodes or expect a refusal.
        pixels.push_back(static_cast<uint8_t>(40 + 2 * x + 3 * y + 50 * c));
      }
    }
  }
  return pixels;
}

// The defaults describe a baseline colour picture. components must agree with input: 1 for
// grayscale, 3 for RGB, 4 for CMYK. Designated initializers must name the fields in this order.
struct EncodeOptions {
  J_COLOR_SPACE input = JCS_RGB;
  int components = 3;
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's default for the input
  bool progressive = false;
};

Bytes EncodeJpeg(int width, int height, const EncodeOptions& options) {
  Bytes pixels = MakePixels(width, height, options.components);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // Set before jpeg_create_compress, which may already report errors through it. The standard
  // handler prints and ends the process, so a wrong combination of options stops the whole test
  // program.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // With out null, libjpeg allocates the buffer and enlarges it as needed. The caller owns the
  // result and releases it with free.
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = options.components;
  cinfo.in_color_space = options.input;
  // Chooses the stored colour space from in_color_space, so that must be set already. The calls
  // below change these defaults and would be undone if they came first.
  jpeg_set_defaults(&cinfo);
  if (options.stored != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, options.stored);
  jpeg_set_quality(&cinfo, 95, TRUE);
  // The scan script depends on the stored colour space, so this follows jpeg_set_colorspace.
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines advances next_scanline, which ends the loop. Row 2 of a 24-pixel RGB
    // picture starts at byte 2 * 24 * 3 = 144.
    JSAMPROW row = pixels.data() + size_t{cinfo.next_scanline} * width * options.components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // out and out_size are final once jpeg_finish_compress has flushed the data, so the copy is
  // taken after it and before free.
  Bytes jpeg(out, out + out_size);
  jpeg_destroy_compress(&cinfo);
  free(out);
  return jpeg;
}

Bytes ColourJpeg(bool progressive = false) {
  return EncodeJpeg(24, 16, {.progressive = progressive});
}

// Offset of the first marker FF <code>; entropy-coded data never holds one, as libjpeg
// stuffs every FF there with 00.
size_t FindMarker(const Bytes& jpeg, uint8_t code, bool last = false) {
  // The size stands for "not found". The caller then gets a failed test and an offset at the end
  // of the data, not an exception.
  size_t found = jpeg.size();
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) {
      found = i;
      if (!last) break;
    }
  }
  if (found == jpeg.size()) ADD_FAILURE() << "marker FF " << std::hex << int{code} << " missing";
  return found;
}

// The same picture with a frame header claiming other dimensions.
Bytes WithDimensions(Bytes jpeg, unsigned width, unsigned height) {
  // The marker takes bytes 0 and 1, the length 2 and 3, the precision 4, so height starts at 5 and
  // width at 7, high byte first: 8193 is stored as 0x20, 0x01. FF C0 marks a baseline frame, so a
  // progressive picture does not fit here.
  const size_t sof = FindMarker(jpeg, 0xC0);  // FF C0, length, precision, height, width
  jpeg[sof + 5] = static_cast<uint8_t>(height >> 8);
  jpeg[sof + 6] = static_cast<uint8_t>(height);
  jpeg[sof + 7] = static_cast<uint8_t>(width >> 8);
  jpeg[sof + 8] = static_cast<uint8_t>(width);
  return jpeg;
}

Bytes RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Does not stop the test: a file that cannot be opened goes on as empty data.
  EXPECT_TRUE(file) << path;
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The error's message, or "" when the data decoded. Fails the test on anything libjpeg
// would have written to stderr.
std::string DecodeError(const Bytes& bytes) {
  testing::internal::CaptureStderr();
  std::string message;
  try {
    const DecodedImage image = DecodeJpeg(bytes.data(), bytes.size());
    EXPECT_GT(image.width, 0);
    EXPECT_GT(image.height, 0);
    EXPECT_EQ(image.rgb.size(), size_t(image.width) * size_t(image.height) * 3);
  } catch (const Exception& error) {
    message = error.what();
  }
  // Stands after the try block so that the capture is closed on the error path too.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  return message;
}

TEST(JpegImage, HeaderPictureIsALightVerticalGradient) {
  const Bytes jpeg = ReadFile(COBALUNE_SOURCE_DIR "/resources/pictures/header.jpg");
  const DecodedImage image = DecodeJpeg(jpeg.data(), jpeg.size());
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 46);
  ASSERT_EQ(image.rgb.size(), 4u * 46 * 3);
  // Three bytes a pixel, rows without padding: pixel(0, 45, 2) is byte 45 * 4 * 3 + 2 = 542 of
  // 552.
  auto pixel = [&](int x, int y, int c) { return int{image.rgb[(y * 4 + x) * 3 + c]}; };
  auto lightness = [&](int y) { return pixel(0, y, 0) + pixel(0, y, 1) + pixel(0, y, 2); };
  for (int y = 0; y < 46; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_GE(pixel(x, y, c), 215) << x << "," << y;
        EXPECT_NEAR(pixel(x, y, c), pixel(0, y, c), 2) << "the rows are even: " << x << "," << y;
      }
    }
    // Compares with the row four above and allows a rise of 2, as lossy coding can make
    // neighbouring rows waver.
    if (y >= 4) {
      EXPECT_LE(lightness(y), lightness(y - 4) + 2) << "darkens downwards at " << y;
    }
  }
  EXPECT_GE(lightness(0), 3 * 250);                 // white at the top
  EXPECT_LE(lightness(45), lightness(0) - 3 * 15);  // visibly darker at the bottom
  EXPECT_GT(pixel(0, 45, 2), pixel(0, 45, 0) + 5);  // a blue-grey, not a neutral grey
}

struct DecodeCase {
  const char* name;
  EncodeOptions options;
};

// GoogleTest finds this through the argument's namespace and would otherwise print the case as raw
// bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

class JpegDecodes : public testing::TestWithParam<DecodeCase> {};

TEST_P(JpegDecodes, ToRgbCloseToTheOriginal) {
  const EncodeOptions& options = GetParam().options;
  const int width = 24, height = 16;
  const Bytes jpeg = EncodeJpeg(width, height, options);
  const Bytes original = MakePixels(width, height, options.components);

  testing::internal::CaptureStderr();
  const DecodedImage image = DecodeJpeg(jpeg.data(), jpeg.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  ASSERT_EQ(image.rgb.size(), size_t{width} * height * 3);
  for (int i = 0; i < width * height; ++i) {
    for (int c = 0; c < 3; ++c) {
      // A gray original has one byte a pixel, which all three decoded channels are compared with.
      const int expected = original[i * options.components + (options.components == 1 ? 0 : c)];
      ASSERT_NEAR(int{image.rgb[i * 3 + c]}, expected, 8) << "pixel " << i << " channel " << c;
    }
    if (options.components == 1) {
      ASSERT_EQ(image.rgb[i * 3], image.rgb[i * 3 + 1]);
      ASSERT_EQ(image.rgb[i * 3], image.rgb[i * 3 + 2]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegDecodes,
    testing::Values(DecodeCase{"Colour", {}},
                    DecodeCase{"ColourProgressive", {.progressive = true}},
                    DecodeCase{"StoredAsRgb", {.stored = JCS_RGB}},
                    DecodeCase{"Grayscale", {.input = JCS_GRAYSCALE, .components = 1}},
                    DecodeCase{"GrayscaleProgressive",
                               {.input = JCS_GRAYSCALE, .components = 1, .progressive = true}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  // A function, so the bytes are built while the test runs and a failure inside FindMarker is
  // reported under that case.
  std::function<Bytes()> data;
  std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class JpegRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(JpegRefuses, WithAClearError) {
  EXPECT_EQ(DecodeError(GetParam().data()), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, JpegRefuses,
    testing::Values(
        RefusalCase{"Empty", [] { return Bytes{}; }, kNotJpeg},
        RefusalCase{"OneByte", [] { return Bytes{0xFF}; }, kNotJpeg},
        RefusalCase{"StartMarkerOnly",
                    [] {
                      return Bytes{0xFF, 0xD8};
                    },
                    kNotJpeg},
        RefusalCase{"Text", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}; }, kNotJpeg},
        RefusalCase{"RandomBytes", [] { return RandomBytes(4096, 1); }, kNotJpeg},
        RefusalCase{"StartMarkerThenRandomBytes",
                    [] {
                      Bytes bytes = RandomBytes(4096, 2);
                      // A valid start marker takes the decoder past its first check, so the
                      // refusal has to come from what follows.
                      bytes[0] = 0xFF;
                      bytes[1] = 0xD8;
                      return bytes;
                    },
                    kNotJpeg},
        RefusalCase{"CutInTheHeader",
                    [] {
                      Bytes jpeg = ColourJpeg();
                      jpeg.resize(FindMarker(jpeg, 0xC4));  // before the Huffman tables
                      return jpeg;
                    },
                    kNotJpeg},
        RefusalCase{"CutBeforeTheScan",
                    [] {
                      Bytes jpeg = ColourJpeg();
                      // Keeps the frame header and the tables but no picture data, unlike the cut
                      // above, which loses the Huffman tables as well.
                      jpeg.resize(FindMarker(jpeg, 0xDA));
                      return jpeg;
                    },
                    kNotJpeg},
        RefusalCase{"ZeroWidth", [] { return WithDimensions(ColourJpeg(), 0, 16); }, kNotJpeg},
        RefusalCase{"HugeDimensions", [] { return WithDimensions(ColourJpeg(), 65000, 65000); },
                    "The picture is too large: 65000 x 65000 pixels"},
        RefusalCase{"JustOverTheLimit", [] { return WithDimensions(ColourJpeg(), 8192, 8193); },
                    "The picture is too large: 8192 x 8193 pixels"},
        RefusalCase{"Cmyk", [] { return EncodeJpeg(16, 16, {.input = JCS_CMYK, .components = 4}); },
                    "The picture is a CMYK JPEG image, which cannot be shown"},
        RefusalCase{"Ycck",
                    [] {
                      return EncodeJpeg(16, 16,
                                        {.input = JCS_CMYK, .components = 4, .stored = JCS_YCCK});
                    },
                    "The picture is a CMYK JPEG image, which cannot be shown"},
        RefusalCase{"EndlessScans",
                    [] {
                      // The last scan again and again: libjpeg only warns about each copy.
                      Bytes jpeg = ColourJpeg(/*progressive=*/true);
                      const size_t last_scan = FindMarker(jpeg, 0xDA, /*last=*/true);
                      // Runs from the scan's own marker up to the two-byte end marker, which is
                      // added again after the copies. Tables defined earlier stay in force, so the
                      // copies need none.
                      const Bytes scan(jpeg.begin() + last_scan, jpeg.end() - 2);
                      jpeg.resize(last_scan);
                      for (int i = 0; i < 400; ++i)
                        jpeg.insert(jpeg.end(), scan.begin(), scan.end());
                      jpeg.push_back(0xFF);
                      jpeg.push_back(0xD9);
                      return jpeg;
                    },
                    kNotJpeg}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(JpegImage, NullPointerIsRefused) {
  EXPECT_THROW(DecodeJpeg(nullptr, 0), Exception);
  EXPECT_THROW(DecodeJpeg(nullptr, 100), Exception);
}

TEST(JpegImage, CutInThePictureDataShowsTheRestGrey) {
  const Bytes whole = EncodeJpeg(24, 64, {});  // four rows of 16 x 16 blocks
  const DecodedImage full = DecodeJpeg(whole.data(), whole.size());
  // Halfway between the scan's marker and the end of the file, so the headers survive and part of
  // the picture data is lost.
  Bytes cut(whole.begin(), whole.begin() + (FindMarker(whole, 0xDA) + whole.size()) / 2);

  testing::internal::CaptureStderr();
  const DecodedImage image = DecodeJpeg(cut.data(), cut.size());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_EQ(image.width, full.width);
  ASSERT_EQ(image.height, full.height);
  ASSERT_EQ(image.rgb.size(), full.rgb.size());
  // The top rows arrived whole.
  const size_t top = size_t{24} * 3 * 8;
  // Compared with the full decode, since lossy coding changes the original values. Eight rows of
  // the first sixteen are used because libjpeg's colour smoothing can draw on the next row of
  // blocks near the border.
  EXPECT_TRUE(std::equal(image.rgb.begin(), image.rgb.begin() + top, full.rgb.begin()));
  // The bottom row did not, and libjpeg fills it with mid-grey.
  const uint8_t* last = &image.rgb[image.rgb.size() - 3];
  EXPECT_NEAR(int{last[0]}, 128, 2);
  EXPECT_NEAR(int{last[1]}, 128, 2);
  EXPECT_NEAR(int{last[2]}, 128, 2);
}

// The three pictures take turns for 300 rounds, with 1 to 8 byte writes in each. DecodeError also
// checks the picture's size and the silence on stderr, so a round can fail even when the data
// decodes.
TEST(JpegImage, DamagedPicturesGiveAnErrorOrAPicture) {
  const Bytes originals[] = {ColourJpeg(), ColourJpeg(/*progressive=*/true),
                             EncodeJpeg(24, 16, {.input = JCS_GRAYSCALE, .components = 1})};
  std::mt19937 random(7);
  int refused = 0, decoded = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes jpeg = originals[round % 3];
    const int damage = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < damage; ++i) jpeg[random() % jpeg.size()] = static_cast<uint8_t>(random());
    // Every fifth round, 60 in all, also cuts the data to between 0 and size - 1 bytes, so empty
    // input is possible.
    if (round % 5 == 0) jpeg.resize(random() % jpeg.size());
    const std::string message = DecodeError(jpeg);
    if (message.empty()) {
      ++decoded;
    } else {
      EXPECT_TRUE(message == kNotJpeg || message.starts_with("The picture is too large") ||
                  message.starts_with("The picture is a CMYK"))
          << message;
      ++refused;
    }
  }
  // Both ends were exercised.
  EXPECT_GT(refused, 0);
  // Without both counts, a decoder that refused everything, or accepted everything, would pass the
  // loop.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace cobalune
