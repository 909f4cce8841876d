// How the login window recovers without a restart: what a reload does, when a silent channel
// may be given up early, when the network's return retries by itself, and how far the page's
// history reaches. Free of GTK: the window and the engine layer ask, these decide.
#pragma once

#include <optional>

namespace cobalune {

// F5 or Ctrl+R: the page reloads; while the error panel shows, the start-up sequence runs again
// from the selected channel, with its automatic switching.
enum class ReloadAction { kReloadPage, kRetrySequence };
ReloadAction DecideReload(bool error_panel_shown);

// Whether a failure of the channel now loading moves the start-up sequence on to another
// channel: during the first load (or a retry) and before the second automatic switch. Only then
// may a silent channel be given up early.
bool SequenceHasAnotherChannel(bool first_load, int auto_switch_count);

// The network's return, as the desktop reports it: the launcher retries by itself once per
// return (unavailable, then available), when the error panel shows for a network failure.
class NetworkReturn {
 public:
  // The availability the desktop reports at start.
  explicit NetworkReturn(bool available = true) : available_(available) {}
  // The desktop reports the network; true: retry now.
  bool Changed(bool available, bool panel_for_network_failure);
  bool Available() const { return available_; }

 private:
  bool available_;
};

// Back and Forward move only among the pages opened since the current channel was loaded.
// steps_back_to_boundary: how many steps Back the page the channel's load showed lies
// (0: it is the current page), nullopt when it is not in the history before or at the current
// page (then nothing moves). forward_items: how many pages Forward holds.
enum class HistoryMove { kBack, kForward };
bool HistoryMoveAllowed(HistoryMove move, std::optional<int> steps_back_to_boundary,
                        int forward_items);

}  // namespace cobalune
