#include "CaretFrames.h"

#include <algorithm>
#include <cstdlib>

namespace cobalune {
namespace {

// A text cursor is a few device pixels wide and several times as tall.
constexpr int kWidestCaret = 6;
constexpr int kTallness = 3;

bool Valid(const Picture& picture) {
  return picture.width > 0 && picture.height > 0 &&
         picture.pixels.size() == static_cast<size_t>(picture.width) * picture.height * 4;
}

const std::uint8_t* At(const Picture& picture, int x, int y) {
  return &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 4];
}

int Distance(const std::uint8_t* a, const std::uint8_t* b) {
  int sum = 0;
  for (int channel = 0; channel < 4; ++channel) sum += std::abs(a[channel] - b[channel]);
  return sum;
}

// How much the bar from left to right (inclusive), rows top to bottom, stands out from the
// pixels beside it: each bar pixel counts by its nearer neighbour, so a bar next to a letter
// on one side is still judged by the background on the other.
long StandOut(const Picture& picture, int left, int right, int top, int bottom) {
  long total = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      int nearest = -1;
      if (left > 0) nearest = Distance(At(picture, x, y), At(picture, left - 1, y));
      if (right + 1 < picture.width) {
        const int beside = Distance(At(picture, x, y), At(picture, right + 1, y));
        nearest = nearest < 0 ? beside : std::min(nearest, beside);
      }
      total += std::max(nearest, 0);
    }
  }
  return total;
}

}  // namespace

CaretChange CompareCaretPictures(const Picture& before, const Picture& after) {
  if (!Valid(before) || !Valid(after) || before.width != after.width ||
      before.height != after.height)
    return CaretChange::kOther;
  int left = before.width, right = -1, top = before.height, bottom = -1;
  for (int y = 0; y < before.height; ++y) {
    for (int x = 0; x < before.width; ++x) {
      if (Distance(At(before, x, y), At(after, x, y)) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return CaretChange::kNone;
  const int width = right - left + 1;
  const int height = bottom - top + 1;
  if (width > kWidestCaret || height < kTallness * width || width >= before.width)
    return CaretChange::kOther;
  const long was = StandOut(before, left, right, top, bottom);
  const long is = StandOut(after, left, right, top, bottom);
  if (is > was) return CaretChange::kShown;
  if (is < was) return CaretChange::kHidden;
  return CaretChange::kOther;
}

CaretWatchStep CaretWatch::Look(CaretChange change, std::chrono::milliseconds since_start) {
  if (change == CaretChange::kShown) return CaretWatchStep::kPause;
  if (change == CaretChange::kOther) ++other_changes_;
  ++pictures_;
  if (pictures_ >= limits_.pictures || other_changes_ > limits_.other_changes ||
      since_start >= limits_.time)
    return CaretWatchStep::kGiveUp;
  return CaretWatchStep::kWatch;
}

}  // namespace cobalune
