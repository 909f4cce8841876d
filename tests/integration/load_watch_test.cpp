// The watch over a load the program started, on the main loop's real clock, against the mock
// site: the probe and the early give-up count from the engine's start of the load, however late
// the engine starts it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Fixture.h"
#include "LoadWatch.h"

namespace cobalune::fixture {
namespace {

// The other channel's server answers at once; the watched one would be given up 1.5 s after
// its start, asked about after 0.5 s.
constexpr LoadBounds kBounds{20000ms, 500ms, 1500ms};
// Longer than the early give-up: an engine slow to start its page process.
constexpr Milliseconds kEngineDelay = 3000ms;

using LoadWatchClock = GuiTest;

TEST_F(LoadWatchClock, EarlyGiveUpCountsFromTheEnginesStart) {
  std::optional<GiveUpReason> given_up;
  gint64 given_up_at = 0;
  LoadWatch watch(
      kBounds, [&] { return std::vector<std::string>{site().BaseUrl() + "ClientLogin.aspx"}; },
      [&](GiveUpReason reason, uint64_t) {
        given_up = reason;
        given_up_at = g_get_monotonic_time();
      });
  watch.Start();
  // The engine has not started the load yet: nobody is asked, nothing is given up.
  RunFor(kEngineDelay);
  EXPECT_FALSE(given_up);
  EXPECT_TRUE(site().HeadRequests().empty());
  EXPECT_TRUE(watch.Active());

  const gint64 began_at = g_get_monotonic_time();
  watch.Began();
  ASSERT_TRUE(RunUntil([&] { return given_up.has_value(); }));
  EXPECT_EQ(*given_up, GiveUpReason::kOthersAnswer);
  EXPECT_FALSE(site().HeadRequests().empty());
  // Never before the bound, counted from the engine's start.
  EXPECT_GE(given_up_at - began_at, kBounds.give_up_after.count() * 1000);
  EXPECT_FALSE(watch.Active());
}

TEST_F(LoadWatchClock, ALoadTheEngineNeverStartsEndsAtTheLongestBound) {
  constexpr LoadBounds kShort{1500ms, 500ms, 1000ms};
  std::optional<GiveUpReason> given_up;
  LoadWatch watch(
      kShort, [&] { return std::vector<std::string>{site().BaseUrl() + "ClientLogin.aspx"}; },
      [&](GiveUpReason reason, uint64_t) { given_up = reason; });
  watch.Start();
  ASSERT_TRUE(RunUntil([&] { return given_up.has_value(); }));
  EXPECT_EQ(*given_up, GiveUpReason::kNoAnswer);
  EXPECT_TRUE(site().HeadRequests().empty());
}

}  // namespace
}  // namespace cobalune::fixture
