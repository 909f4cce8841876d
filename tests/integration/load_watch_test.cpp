// The watch over a load the program started, on the main loop's real clock, against the mock
// site: the probe and the early give-up count from the engine's start of the load, however late
// the engine starts it. What the load did, and when, is given as the load machine gives it.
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

// The load as the machine tells it: asked for at asked_us, started by the engine at began_us (0:
// not yet), no answer.
struct WatchedLoad {
  gint64 asked_us = g_get_monotonic_time();
  gint64 began_us = 0;
  LoadSilence Facts() const {
    LoadSilence facts;
    facts.started = began_us != 0;
    facts.since_start = Millis{(g_get_monotonic_time() - (began_us ? began_us : asked_us)) / 1000};
    facts.since_data = facts.since_start;
    return facts;
  }
};

TEST_F(LoadWatchClock, EarlyGiveUpCountsFromTheEnginesStart) {
  std::optional<GiveUpReason> given_up;
  gint64 given_up_at = 0;
  WatchedLoad load;
  LoadWatch watch(
      kBounds, [&] { return load.Facts(); },
      [&] { return std::vector<std::string>{site().BaseUrl() + "ClientLogin.aspx"}; },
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

  const gint64 began_at = load.began_us = g_get_monotonic_time();
  watch.Judge();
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
  WatchedLoad load;
  LoadWatch watch(
      kShort, [&] { return load.Facts(); },
      [&] { return std::vector<std::string>{site().BaseUrl() + "ClientLogin.aspx"}; },
      [&](GiveUpReason reason, uint64_t) { given_up = reason; });
  watch.Start();
  ASSERT_TRUE(RunUntil([&] { return given_up.has_value(); }));
  EXPECT_EQ(*given_up, GiveUpReason::kNoAnswer);
  EXPECT_TRUE(site().HeadRequests().empty());
}

}  // namespace
}  // namespace cobalune::fixture
