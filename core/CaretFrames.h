// Tells, from two pictures of the page one blink apart, whether the text cursor appeared or
// went: the only difference between them is then a thin upright bar, drawn in the picture where
// it stands out from the pixels beside it.
#pragma once

#include <chrono>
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

// How long the watch for a blink that shows the cursor may last. Every new picture of the view
// costs a rendering and a comparison, whatever it shows: a page that redraws the same pixels
// ends the watch as surely as one that animates.
struct CaretWatchLimits {
  int pictures = 300;                     // new pictures of the view, the same ones included
  int other_changes = 20;                 // pictures that changed in other ways than a blink
  std::chrono::milliseconds time{20000};  // since the watch began
};

enum class CaretWatchStep {
  kWatch,  // look at the next picture
  kPause,  // the cursor appeared: stop blinking now
  kGiveUp  // the limits are reached: the cursor blinks on as the desktop has it
};

// The watch for a blink, fed with each new picture's comparison with the one before.
class CaretWatch {
 public:
  explicit CaretWatch(const CaretWatchLimits& limits = {}) : limits_(limits) {}
  CaretWatchStep Look(CaretChange change, std::chrono::milliseconds since_start);

 private:
  CaretWatchLimits limits_;
  int pictures_ = 0;
  int other_changes_ = 0;
};

}  // namespace cobalune
