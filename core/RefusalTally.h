// How the log tells the windows a page was refused: the first few one line each, the rest as
// one count when the page is left, so a script that opens windows in a loop cannot flood it.
#pragma once

namespace cobalune {

class RefusalTally {
 public:
  // Refusals of one page the log tells one by one.
  static constexpr int kToldOneByOne = 5;

  // A window was refused: whether the log tells this one on its own line.
  bool Refused() { return ++refused_ <= kToldOneByOne; }
  // The page is left: how many of its refusals the log has not told (0 when none); the count
  // starts again for the next page.
  int PageLeft() {
    const int untold = refused_ > kToldOneByOne ? refused_ - kToldOneByOne : 0;
    refused_ = 0;
    return untold;
  }

 private:
  int refused_ = 0;
};

}  // namespace cobalune
