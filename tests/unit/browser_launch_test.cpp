// Whether the desktop's browser took an address: what its process did in the first seconds.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BrowserLaunch.h"

namespace cobalune {
namespace {

using namespace std::chrono_literals;
using Step = std::function<std::optional<LaunchOutcome>(BrowserLaunch&)>;

Step RunningFor(std::chrono::milliseconds time) {
  return [time](BrowserLaunch& launch) { return launch.Running(time); };
}
Step EndedAfter(std::chrono::milliseconds time, ProcessEnd end) {
  return [time, end](BrowserLaunch& launch) { return launch.Ended(time, end); };
}
Step Answered(bool opened) {
  return [opened](BrowserLaunch& launch) { return launch.ActivationAnswered(opened); };
}
const Step kStartFailed = [](BrowserLaunch& launch) { return launch.StartFailed(); };
const Step kNoProcess = [](BrowserLaunch& launch) { return launch.StartedWithoutProcess(); };

constexpr ProcessEnd kStatus0{true, 0};
constexpr ProcessEnd kStatus1{true, 1};
constexpr ProcessEnd kStatus4{true, 4};  // xdg-open: the action failed
constexpr ProcessEnd kKilled{false, 9};

TEST(BrowserLaunchTest, TheBrowsersFirstSecondsDecide) {
  const auto took = std::optional(LaunchOutcome::kTookAddress);
  const auto failed = std::optional(LaunchOutcome::kFailed);
  const std::optional<LaunchOutcome> none;
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::optional<LaunchOutcome>> told;  // after each step
  } cases[] = {
      {"still running once settled", {RunningFor(1s), RunningFor(3s)}, {none, took}},
      {"ended with status 0 at once: a running browser took it",
       {EndedAfter(20ms, kStatus0)},
       {took}},
      {"ended with an error at once", {EndedAfter(20ms, kStatus1)}, {failed}},
      {"xdg-open's failed action",
       {RunningFor(500ms), EndedAfter(900ms, kStatus4)},
       {none, failed}},
      {"ended by a signal", {EndedAfter(2s, kKilled)}, {failed}},
      {"ended with an error just before it settled", {EndedAfter(2999ms, kStatus1)}, {failed}},
      {"ended with an error after it settled, before the clock was read",
       {EndedAfter(3500ms, kStatus1)},
       {took}},
      {"an error after it was counted changes nothing",
       {RunningFor(3s), EndedAfter(4s, kStatus1)},
       {took, none}},
      {"a late clock after it failed changes nothing",
       {EndedAfter(10ms, kStatus1), RunningFor(3s)},
       {failed, none}},
      {"not started", {kStartFailed, RunningFor(5s)}, {failed, none}},
      {"activation answered", {Answered(true)}, {took}},
      {"activation refused", {Answered(false), Answered(true)}, {failed, none}},
      {"started with no process of ours", {kNoProcess}, {took}},
  };
  for (const auto& c : cases) {
    BrowserLaunch launch;
    ASSERT_EQ(c.steps.size(), c.told.size()) << c.name;
    for (size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(c.steps[i](launch), c.told[i]) << c.name << ", step " << i;
    EXPECT_TRUE(launch.Decided()) << c.name;
  }
}

TEST(BrowserLaunchTest, TheWhileIsTheLaunchersOwn) {
  EXPECT_EQ(BrowserLaunch().Settles(), kBrowserSettles);
  BrowserLaunch short_while(200ms);
  EXPECT_EQ(short_while.Running(199ms), std::nullopt);
  EXPECT_EQ(short_while.Running(200ms), LaunchOutcome::kTookAddress);
  BrowserLaunch waiting;
  EXPECT_EQ(waiting.Running(2s), std::nullopt);
  EXPECT_FALSE(waiting.Decided());
}

}  // namespace
}  // namespace cobalune
