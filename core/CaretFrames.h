// Tells, from two pictures of the page one blink apart, whether the text cursor appeared or
// went: the only difference between them is then a thin upright bar, drawn in the picture where
// it stands out from the pixels beside it.
#pragma once

#include <cstdint>
#include <vector>

namespace cobalune {

// A picture as 4 bytes a pixel, rows without padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

enum class CaretChange {
  kNone,    // the same picture
  kShown,   // the cursor appeared
  kHidden,  // the cursor went
  kOther,   // something else changed, or pictures that cannot be compared
};

CaretChange CompareCaretPictures(const Picture& before, const Picture& after);

}  // namespace cobalune
