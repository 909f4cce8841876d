#include "RecoveryRules.h"

namespace cobalune {

ReloadAction DecideReload(bool error_panel_shown) {
  return error_panel_shown ? ReloadAction::kRetrySequence : ReloadAction::kReloadPage;
}

bool SequenceHasAnotherChannel(bool first_load, int auto_switch_count) {
  // The same test as the switch after a failed channel (TfmMain::wbDocumentComplete).
  return first_load && auto_switch_count <= 1;
}

bool NetworkReturn::Changed(bool available, bool panel_for_network_failure) {
  const bool returned = available && !available_;
  available_ = available;
  return returned && panel_for_network_failure;
}

bool HistoryMoveAllowed(HistoryMove move, std::optional<int> steps_back_to_boundary,
                        int forward_items) {
  if (!steps_back_to_boundary || *steps_back_to_boundary < 0) return false;
  if (move == HistoryMove::kBack) return *steps_back_to_boundary >= 1;
  return forward_items >= 1;
}

}  // namespace cobalune
