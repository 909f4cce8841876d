// Whether the desktop's browser took an address it was started with. A browser's process that
// is still running a while after it started is the browser; one that ended with status 0 handed
// the address to a browser already running (as xdg-open and browsers' own wrappers do); a
// program started over D-Bus took it when it answered. A process that ends otherwise before that
// while (a wrapper with no browser behind it, a browser refusing to start), or a start that
// fails, did not: the address would be lost if the launcher went away. Free of GTK: the engine
// layer starts the process and keeps the clock, this decides.
#pragma once

#include <chrono>
#include <optional>

namespace cobalune {

// How long a browser's process must run to count as the browser.
inline constexpr std::chrono::milliseconds kBrowserSettles{3000};

enum class LaunchOutcome { kTookAddress, kFailed };

// How a process ended.
struct ProcessEnd {
  bool exited = true;  // false: ended by a signal
  int status = 0;      // its exit status, or the signal
};

// One launch, told what happens to it; each call gives the outcome when that call decides it,
// and nullopt before and after.
class BrowserLaunch {
 public:
  explicit BrowserLaunch(std::chrono::milliseconds settles = kBrowserSettles) : settles_(settles) {}

  std::chrono::milliseconds Settles() const { return settles_; }
  bool Decided() const { return decided_; }

  // The program could not be started at all.
  std::optional<LaunchOutcome> StartFailed() { return Decide(LaunchOutcome::kFailed); }
  // A program started over D-Bus answered the request to open the address, or answered an error.
  std::optional<LaunchOutcome> ActivationAnswered(bool opened) {
    return Decide(opened ? LaunchOutcome::kTookAddress : LaunchOutcome::kFailed);
  }
  // The process has run this long since it started and runs still.
  std::optional<LaunchOutcome> Running(std::chrono::milliseconds running_for);
  // The process ended after running this long.
  std::optional<LaunchOutcome> Ended(std::chrono::milliseconds running_for, ProcessEnd end);
  // The process was started, and no answer of its own came back (GLib may have handed the
  // address on without a process of ours): as the desktop's launchers count it, it took it.
  std::optional<LaunchOutcome> StartedWithoutProcess() {
    return Decide(LaunchOutcome::kTookAddress);
  }

 private:
  std::optional<LaunchOutcome> Decide(LaunchOutcome outcome);

  std::chrono::milliseconds settles_;
  bool decided_ = false;
};

}  // namespace cobalune
