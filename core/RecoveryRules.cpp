#include "RecoveryRules.h"

#include <algorithm>

namespace cobalune {

ReloadAction DecideReload(bool error_panel_shown, bool channel_load_pending) {
  if (error_panel_shown) return ReloadAction::kRetrySequence;
  // The engine would reload the page from before, not the channel the list names.
  if (channel_load_pending) return ReloadAction::kRestartChannelLoad;
  return ReloadAction::kReloadPage;
}

bool SequenceHasAnotherChannel(bool first_load, int auto_switch_count, int channel_count) {
  // The same test as the switch after a failed channel (TfmMain::wbDocumentComplete). A list of
  // fewer addresses than channels has fewer to try: the sequence never tries one twice.
  const int untried = std::min(channel_count, 3) - 1 - auto_switch_count;
  return first_load && auto_switch_count <= 1 && untried > 0;
}

NetworkReturn::Decision NetworkReturn::Reported(NetworkLevel level, Window window) {
  const bool returned = level > level_;
  level_ = level;
  if (!returned) return {};
  switch (window) {
    case Window::kPanelNetwork:
      return RetryNow();
    case Window::kLoading:
      // The load under way may still succeed, so the return waits for PanelShown.
      held_ = true;
      return {};
    case Window::kPage:
    case Window::kPanelOtherFailure:
      break;
  }
  return {};
}

NetworkReturn::Decision NetworkReturn::PanelShown(bool for_network) {
  const bool held = held_;
  held_ = false;
  if (!for_network) {
    retries_ = 0;
    return {};
  }
  if (held) return RetryNow();
  if (retries_ == 0) return {};
  if (retries_ > kRetryGaps.size()) {
    retries_ = 0;  // given up until the next return
    return {};
  }
  // After RetryNow sets 1, the next network failure takes gap 0 and leaves 2.
  return {true, kRetryGaps[retries_++ - 1]};
}

void NetworkReturn::Settled() {
  held_ = false;
  retries_ = 0;
}

NetworkReturn::Decision NetworkReturn::RetryNow() {
  retries_ = 1;
  return {true, std::chrono::milliseconds{0}};
}

bool HistoryMoveAllowed(HistoryMove move, std::optional<int> steps_back_to_boundary,
                        int forward_items) {
  // An unknown boundary refuses forward moves too.
  if (!steps_back_to_boundary || *steps_back_to_boundary < 0) return false;
  if (move == HistoryMove::kBack) return *steps_back_to_boundary >= 1;
  return forward_items >= 1;
}

}  // namespace cobalune
