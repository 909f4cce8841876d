// How the login window recovers without a restart: what a reload does, when a silent channel
// may be given up early, when the network's return retries by itself, and how far the page's
// history reaches. Free of GTK: the window and the engine layer ask, these decide.
#pragma once

#include <array>
#include <chrono>
#include <optional>

namespace cobalune {

// F5 or Ctrl+R: while the error panel shows, the start-up sequence runs again from the selected
// channel, with its automatic switching; while a channel's load waits for its page, that load
// starts again; otherwise the page in view reloads.
enum class ReloadAction { kReloadPage, kRestartChannelLoad, kRetrySequence };
ReloadAction DecideReload(bool error_panel_shown, bool channel_load_pending);

// Whether a failure of the channel now loading moves the start-up sequence on to another
// channel: during the first load (or a retry) and before the second automatic switch, and only
// while a channel of the list is left untried (channel_count: how many addresses the list has).
// Only then may a silent channel be given up early.
bool SequenceHasAnotherChannel(bool first_load, int auto_switch_count, int channel_count = 3);

// The network as the desktop reports it: not available, available short of full connectivity
// (only the local network, a captive portal, an upstream fault), or full.
enum class NetworkLevel { kNone, kLimited, kFull };

// The network's return, and the retries it brings. A return is any rise of the level
// (unavailable to available, limited to full). It retries at once when the error panel shows for
// a network failure; one reported while a channel's load is under way counts for the panel that
// load ends on. A retry after a return that fails again for a network reason (name resolution
// not ready yet, a route still coming up) is tried again a few times with growing gaps, then the
// launcher waits for the next return.
class NetworkReturn {
 public:
  // The gaps before the retries that follow the first one.
  static constexpr std::array<std::chrono::milliseconds, 3> kRetryGaps = {
      std::chrono::milliseconds{2000}, std::chrono::milliseconds{4000},
      std::chrono::milliseconds{8000}};

  // What to do: nothing, or retry after the delay (zero: at once).
  struct Decision {
    bool retry = false;
    std::chrono::milliseconds after{0};
    friend bool operator==(const Decision&, const Decision&) = default;
  };

  // What the window shows when the network is reported.
  enum class Window {
    kPage,               // a page, or a load nothing waits for
    kLoading,            // a channel's load waits for its page
    kPanelNetwork,       // the error panel, for a network failure
    kPanelOtherFailure,  // the error panel, for a failure of another kind
  };

  // The level the desktop reports at start.
  explicit NetworkReturn(NetworkLevel level = NetworkLevel::kFull) : level_(level) {}

  // The desktop reports the network.
  Decision Reported(NetworkLevel level, Window window);
  // A load ended on the error panel; for_network: it failed for a network reason.
  Decision PanelShown(bool for_network);
  // A page arrived, or the user took things in hand (a pick, a retry, a stop): what came
  // before no longer counts.
  void Settled();

  NetworkLevel Level() const { return level_; }

 private:
  Decision RetryNow();

  NetworkLevel level_;
  bool held_ = false;  // a return reported while a load was under way
  // The retries since the last return, while they keep failing for a network reason; 0 when
  // none runs.
  size_t retries_ = 0;
};

// Back and Forward move only among the pages opened since the current channel was loaded.
// steps_back_to_boundary: how many steps Back the page the channel's load showed lies
// (0: it is the current page), nullopt when it is not in the history before or at the current
// page (then nothing moves). forward_items: how many pages Forward holds.
enum class HistoryMove { kBack, kForward };
bool HistoryMoveAllowed(HistoryMove move, std::optional<int> steps_back_to_boundary,
                        int forward_items);

}  // namespace cobalune
