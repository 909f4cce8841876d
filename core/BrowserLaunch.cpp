#include "BrowserLaunch.h"

namespace cobalune {

std::optional<LaunchOutcome> BrowserLaunch::Running(std::chrono::milliseconds running_for) {
  if (running_for < settles_) return std::nullopt;
  return Decide(LaunchOutcome::kTookAddress);
}

std::optional<LaunchOutcome> BrowserLaunch::Ended(std::chrono::milliseconds running_for,
                                                  ProcessEnd end) {
  if (end.exited && end.status == 0) return Decide(LaunchOutcome::kTookAddress);
  // A browser that ran its while and failed later had the address all the same.
  return Decide(running_for < settles_ ? LaunchOutcome::kFailed : LaunchOutcome::kTookAddress);
}

std::optional<LaunchOutcome> BrowserLaunch::Decide(LaunchOutcome outcome) {
  if (decided_) return std::nullopt;
  decided_ = true;
  return outcome;
}

}  // namespace cobalune
