// When a silent load is given up: early only when another channel's server answers, otherwise
// at the bound; and the test-only bounds text.
#include <gtest/gtest.h>

#include "SilenceRule.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using W = Witnesses;
using Step = SilenceStep;
using Why = GiveUpReason;

TEST(SilenceRule, DecidesFromTheLoadAndTheOtherServers) {
  const LoadBounds bounds;  // 30 s, 2 s, 5 s
  const struct {
    const char* what;
    LoadSilence load;
    Step step;
    Why reason;          // for kGiveUp
    Millis check_again;  // for kWait
  } cases[] = {
      {"just started", {0ms, false, 0ms, W::kNotAsked}, Step::kWait, {}, 2000ms},
      {"silent 1.5 s", {1500ms, false, 0ms, W::kNotAsked}, Step::kWait, {}, 500ms},
      {"silent 2 s: ask", {2000ms, false, 0ms, W::kNotAsked}, Step::kAskWitnesses, {}, 0ms},
      {"silent 2 s, nobody to ask", {2000ms, false, 0ms, W::kNone}, Step::kWait, {}, 28000ms},
      {"asking", {2500ms, false, 0ms, W::kAsking}, Step::kWait, {}, 27500ms},
      {"other answered at 3 s", {3000ms, false, 0ms, W::kOneAnswered}, Step::kWait, {}, 2000ms},
      {"other answered, 5 s",
       {5000ms, false, 0ms, W::kOneAnswered},
       Step::kGiveUp,
       Why::kOthersAnswer,
       0ms},
      {"other answered late, 9 s",
       {9000ms, false, 0ms, W::kOneAnswered},
       Step::kGiveUp,
       Why::kOthersAnswer,
       0ms},
      {"none answered, 10 s", {10000ms, false, 0ms, W::kNoneAnswered}, Step::kWait, {}, 20000ms},
      {"none answered, 30 s",
       {30000ms, false, 0ms, W::kNoneAnswered},
       Step::kGiveUp,
       Why::kNoAnswer,
       0ms},
      {"nobody to ask, 30 s", {30000ms, false, 0ms, W::kNone}, Step::kGiveUp, Why::kNoAnswer, 0ms},
      {"still asking at 30 s",
       {30000ms, false, 0ms, W::kAsking},
       Step::kGiveUp,
       Why::kNoAnswer,
       0ms},
      // An answered load is judged by its data alone, however long it took to answer.
      {"answered at 3.5 s", {3500ms, true, 0ms, W::kOneAnswered}, Step::kWait, {}, 30000ms},
      {"answered, body flowing", {40000ms, true, 1000ms, W::kNotAsked}, Step::kWait, {}, 29000ms},
      {"answered, body silent 30 s",
       {31000ms, true, 30000ms, W::kNotAsked},
       Step::kGiveUp,
       Why::kNoData,
       0ms},
      // No other channel to go to (a picked channel, the sequence's last one): nobody is
      // asked, nobody's answer ends the wait early; only the bound does.
      {"last channel, silent 2 s",
       {2000ms, false, 0ms, W::kNotAsked, true, false},
       Step::kWait,
       {},
       28000ms},
      {"last channel, other answered, 5 s",
       {5000ms, false, 0ms, W::kOneAnswered, true, false},
       Step::kWait,
       {},
       25000ms},
      {"last channel, 30 s",
       {30000ms, false, 0ms, W::kOneAnswered, true, false},
       Step::kGiveUp,
       Why::kNoAnswer,
       0ms},
      {"last channel, answered, body silent 30 s",
       {31000ms, true, 30000ms, W::kNotAsked, true, false},
       Step::kGiveUp,
       Why::kNoData,
       0ms},
      // Before the engine started the load, only the longest bound counts, from the call.
      {"not started, 1.5 s", {1500ms, false, 0ms, W::kNotAsked, false}, Step::kWait, {}, 28500ms},
      {"not started, 3 s: nobody asked yet",
       {3000ms, false, 0ms, W::kNotAsked, false},
       Step::kWait,
       {},
       27000ms},
      {"not started, 6 s", {6000ms, false, 0ms, W::kNotAsked, false}, Step::kWait, {}, 24000ms},
      {"not started, 30 s",
       {30000ms, false, 0ms, W::kNotAsked, false},
       Step::kGiveUp,
       Why::kNoAnswer,
       0ms},
  };
  for (const auto& c : cases) {
    const SilenceVerdict verdict = JudgeSilence(c.load, bounds);
    EXPECT_EQ(verdict.step, c.step) << c.what;
    if (c.step == Step::kGiveUp) {
      EXPECT_EQ(verdict.reason, c.reason) << c.what;
    }
    if (c.step == Step::kWait) {
      EXPECT_EQ(verdict.check_again_in, c.check_again) << c.what;
    }
  }
}

TEST(SilenceRule, ReadsBoundsTextOrNothing) {
  const auto bounds = ParseLoadBounds("12000,3000,6000");
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->silence, 12000ms);
  EXPECT_EQ(bounds->probe_after, 3000ms);
  EXPECT_EQ(bounds->give_up_after, 6000ms);
  EXPECT_EQ(bounds->unresponsive, LoadBounds{}.unresponsive);
  const auto with_frozen = ParseLoadBounds("12000,3000,6000,1500");
  ASSERT_TRUE(with_frozen);
  EXPECT_EQ(with_frozen->unresponsive, 1500ms);
  EXPECT_EQ(with_frozen->browser_settles, kBrowserSettles);
  const auto with_browser = ParseLoadBounds("12000,3000,6000,1500,800");
  ASSERT_TRUE(with_browser);
  EXPECT_EQ(with_browser->unresponsive, 1500ms);
  EXPECT_EQ(with_browser->browser_settles, 800ms);
  EXPECT_EQ(with_browser->page_answer, LoadBounds{}.page_answer);
  const auto with_page_answer = ParseLoadBounds("12000,3000,6000,1500,800,700");
  ASSERT_TRUE(with_page_answer);
  EXPECT_EQ(with_page_answer->page_answer, 700ms);
  for (const char* bad :
       {"", "12000", "12000,3000", "12000,3000,6000,1", "12000,3000,x", "12000,3000,6000,",
        "12000,3000,6000,1500,1", "12000,3000,6000,x", "12000,3000,6000,1500,800,800,800",
        "12000,3000,6000,1500,800,1", "12000,3000,6000,1500,", "12000, 3000,6000", "-1,3000,6000",
        "12000,6000,3000", "5000,3000,6000", "12000,50,6000", "99999999999999999999,3000,6000",
        "700000,3000,6000"})
    EXPECT_FALSE(ParseLoadBounds(bad)) << bad;
}

}  // namespace
}  // namespace cobalune
