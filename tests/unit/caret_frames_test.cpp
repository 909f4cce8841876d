// Telling a blink of the text cursor from other changes between two pictures of the page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CaretFrames.h"

namespace cobalune {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

Picture Blank(std::uint8_t grey = 0xff) {
  Picture picture{kWidth, kHeight, {}};
  picture.pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, grey);
  return picture;
}

void Fill(Picture& picture, int left, int top, int width, int height, std::uint8_t grey) {
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x)
      for (int channel = 0; channel < 4; ++channel)
        picture.pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + channel] = grey;
}

// A line of "text" (a dark block) with the cursor just after it, on white or on black.
Picture Field(bool caret, int caret_width = 1, std::uint8_t background = 0xff,
              std::uint8_t ink = 0x00) {
  Picture picture = Blank(background);
  Fill(picture, 5, 10, 10, 12, ink);
  if (caret) Fill(picture, 15, 8, caret_width, 16, ink);
  return picture;
}

struct CompareCase {
  const char* name;
  Picture before;
  Picture after;
  CaretChange expected;
};

class CaretPictures : public testing::TestWithParam<CompareCase> {};

TEST_P(CaretPictures, Compared) {
  EXPECT_EQ(CompareCaretPictures(GetParam().before, GetParam().after), GetParam().expected);
}

Picture Resized() {
  Picture picture{kWidth + 1, kHeight, {}};
  picture.pixels.assign(static_cast<size_t>(kWidth + 1) * kHeight * 4, 0xff);
  return picture;
}

Picture WithBlock(Picture picture, int width, int height) {
  Fill(picture, 25, 5, width, height, 0x40);
  return picture;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaretPictures,
    testing::Values(
        CompareCase{"Same", Field(true), Field(true), CaretChange::kNone},
        CompareCase{"Appears", Field(false), Field(true), CaretChange::kShown},
        CompareCase{"Goes", Field(true), Field(false), CaretChange::kHidden},
        // Touching the text on its left: judged by the background on its right.
        CompareCase{"AppearsWide", Field(false, 2), Field(true, 2), CaretChange::kShown},
        CompareCase{"LightOnDark", Field(false, 1, 0x00, 0xff), Field(true, 1, 0x00, 0xff),
                    CaretChange::kShown},
        CompareCase{"GoesLightOnDark", Field(true, 1, 0x00, 0xff), Field(false, 1, 0x00, 0xff),
                    CaretChange::kHidden},
        CompareCase{"WideChange", Field(false), WithBlock(Field(false), 8, 20),
                    CaretChange::kOther},
        CompareCase{"LowChange", Field(false), WithBlock(Field(false), 2, 4), CaretChange::kOther},
        CompareCase{"SizeChanged", Field(false), Resized(), CaretChange::kOther},
        CompareCase{"Empty", Picture{}, Field(true), CaretChange::kOther},
        CompareCase{"Truncated", Field(false), Picture{kWidth, kHeight, {1, 2, 3}},
                    CaretChange::kOther}),
    [](const testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

// The watch for a blink, fed a run of comparisons: where it ends, and how.
struct WatchCase {
  const char* name;
  std::vector<CaretChange> changes;  // repeated until the watch ends or `looks` is reached
  int looks;
  std::chrono::milliseconds per_look;
  CaretWatchStep expected;
  int ends_at;  // the look (from 1) that ends it; 0 when it is still watching after `looks`
};

class CaretWatchRun : public testing::TestWithParam<WatchCase> {};

TEST_P(CaretWatchRun, EndsWhereItShould) {
  const WatchCase& run = GetParam();
  CaretWatch watch;
  CaretWatchStep step = CaretWatchStep::kWatch;
  int look = 0;
  while (look < run.looks && step == CaretWatchStep::kWatch) {
    const CaretChange change = run.changes[look % run.changes.size()];
    ++look;
    step = watch.Look(change, run.per_look * look);
  }
  EXPECT_EQ(step, run.expected);
  EXPECT_EQ(step == CaretWatchStep::kWatch ? 0 : look, run.ends_at);
}

using std::chrono_literals::operator""ms;
constexpr auto kFrame = 16ms;  // a picture every frame
constexpr auto kBlink = 600ms;
const CaretWatchLimits kLimits;

INSTANTIATE_TEST_SUITE_P(
    Cases, CaretWatchRun,
    testing::Values(
        // A page that redraws the same pixels every frame: bounded by the pictures.
        WatchCase{"SamePixelsEveryFrame",
                  {CaretChange::kNone},
                  100000,
                  kFrame,
                  CaretWatchStep::kGiveUp,
                  kLimits.pictures},
        // The same pixels, redrawn slowly: bounded by the time.
        WatchCase{"SamePixelsSlowly",
                  {CaretChange::kNone},
                  100000,
                  1000ms,
                  CaretWatchStep::kGiveUp,
                  static_cast<int>(kLimits.time / 1000ms)},
        WatchCase{"Animates",
                  {CaretChange::kOther},
                  100000,
                  kFrame,
                  CaretWatchStep::kGiveUp,
                  kLimits.other_changes + 1},
        WatchCase{"BlinkShowsTheCursor",
                  {CaretChange::kHidden, CaretChange::kShown},
                  100,
                  kBlink,
                  CaretWatchStep::kPause,
                  2},
        WatchCase{"BlinkAmidSameFrames",
                  {CaretChange::kNone, CaretChange::kNone, CaretChange::kNone, CaretChange::kShown},
                  100,
                  kFrame,
                  CaretWatchStep::kPause,
                  4},
        WatchCase{"FewPicturesKeepWatching",
                  {CaretChange::kNone, CaretChange::kHidden},
                  20,
                  kFrame,
                  CaretWatchStep::kWatch,
                  0}),
    [](const testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cobalune
