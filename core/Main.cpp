#include "Main.h"

#include <algorithm>

#include "Errors.h"
#include "HandOff.h"
#include "NavigationRules.h"
#include "TextForms.h"
#include "UrlRules.h"

namespace cobalune {

TfmMain::TfmMain(IMainView& view, IBrowserComponent& wb, Settings& settings)
    : FView(view), FWb(wb), FSettings(settings) {}

void TfmMain::FormCreate() {
  FChannelUrls = ParseListText(FSettings.ChannelUrlsText);
  ApplyTitle();
  FFirstLoad = true;
  FLoadIsPick = false;
  FAttempts.clear();
  FView.SelectChannel(FSettings.SelectedChannelIndex);
  NavigateSelectedChannel();
}

void TfmMain::ApplyTitle() {
  FView.SetTitle(FSettings.CustomTitle, FSettings.CustomTitleColor);
}

int TfmMain::ChannelCount() const {
  return static_cast<int>(std::min(FChannelUrls.size(), kChannelCount));
}

bool TfmMain::SequenceGoesOn() const {
  return SequenceHasAnotherChannel(FFirstLoad, FAutoSwitchCount, ChannelCount());
}

void TfmMain::NavigateSelectedChannel() {
  const int index = FView.SelectedChannel();
  if (index < 0 || index >= ChannelCount()) {
    // The index stored for the next start must address a channel, or every start would fail
    // the same way: it starts from the first channel instead.
    if (!FChannelUrls.empty() && FSettings.SelectedChannelIndex != 0) {
      FSettings.SelectedChannelIndex = 0;
      SaveChannelIndex(FSettings);
    }
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  SaveChannelIndex(FSettings);
  // A channel the user picked, and the last one of a sequence, are waited for in full.
  const bool early = !FLoadIsPick && SequenceGoesOn();
  FWb.Navigate(FChannelUrls[index], early ? SilenceWait::kMayGiveUpEarly : SilenceWait::kFullBound);
  FErrorPanelShown = false;
  FRetryScheduled = false;
  FView.SetBrowserVisible(true);
}

void TfmMain::cbChanelChange() {
  FLoadIsPick = true;
  FAutoSwitchCount = 0;
  FAttempts.clear();
  FNetwork.Settled();
  FSettings.SelectedChannelIndex = FView.SelectedChannel();
  NavigateSelectedChannel();
}

void TfmMain::SwitchToNextChannel() {
  FLoadIsPick = false;
  ++FAutoSwitchCount;
  int next = FView.SelectedChannel() + 1;
  if (next >= ChannelCount()) next = 0;  // after the last channel, the first
  FSettings.SelectedChannelIndex = next;
  FView.SelectChannel(next);
  NavigateSelectedChannel();
}

bool TfmMain::IsErrorPage() const {
  return !ErrorPhraseInTitle().empty();
}

std::string_view TfmMain::ErrorPhraseInTitle() const {
  const std::string title = FWb.DocumentTitle();
  for (std::string_view phrase : ErrorTitlePhrases)
    if (title.find(phrase) != std::string::npos) return phrase;
  return {};
}

void TfmMain::wbDocumentComplete() {
  if (FHandedOff || !FWb.HasDocument()) return;
  if (FWb.DocumentForwarded() && FShownChannel == FView.SelectedChannel() && FShownChannel >= 0) {
    // The channel's page forwarded itself before anybody typed: its load goes on, in the
    // place of the sequence the page had ended.
    FFirstLoad = FShownEnded.first_load;
    FAutoSwitchCount = FShownEnded.auto_switch_count;
    FLoadIsPick = FShownEnded.load_is_pick;
  }
  if (IsErrorPage()) {
    const DocumentOutcome outcome = FWb.Outcome();
    FAttempts.push_back({FView.SelectedChannel(), outcome});
    FErrorPanelShown = true;
    FShownChannel = -1;
    FView.SetBrowserVisible(false);
    FWb.Navigate("about:blank");
    if (SequenceGoesOn()) {
      SwitchToNextChannel();
      return;
    }
    FFirstLoad = false;
    FAutoSwitchCount = 0;
    ShowErrorPanel(OutcomeLines(), IsNetworkFailure(outcome.kind));  // may retry at once
    return;
  }
  const int index = FView.SelectedChannel();
  const bool channel_is_blank = index >= 0 && static_cast<size_t>(index) < FChannelUrls.size() &&
                                IsBlankAddress(FChannelUrls[index]);
  if (FWb.DocumentIsBlank() && !channel_is_blank) {
    // The blank page behind the error panel, or one a page opened in its own place: no channel's
    // page and no step of the sequence, whenever it completes. Only the focus goes to it, as to
    // every document, when it ends no load of a channel's.
    if (!FWb.LoadPending()) FWb.FocusDocument();
    return;
  }
  FShownChannel = index;
  FNetwork.Settled();
  FWb.FocusDocument();
  if (!FWb.DocumentForwarded()) FShownEnded = {FFirstLoad, FAutoSwitchCount, FLoadIsPick};
  FFirstLoad = false;
  FAutoSwitchCount = 0;
}

std::vector<std::string> TfmMain::OutcomeLines() const {
  std::vector<std::string> lines;
  for (const ChannelAttempt& attempt : FAttempts)
    lines.push_back(OutcomeLine(FView.ChannelName(attempt.channel), attempt.outcome));
  return lines;
}

void TfmMain::ShowErrorPanel(std::vector<std::string> lines, bool for_network) {
  FErrorPanelShown = true;
  FView.SetBrowserVisible(false);
  FView.ShowOutcomes(lines);
  FPanelLines = std::move(lines);
  FPanelChannel = FView.SelectedChannel();
  FPanelForNetwork = for_network;
  ApplyNetworkDecision(FNetwork.PanelShown(for_network));
}

void TfmMain::Reload() {
  if (FHandedOff) return;
  switch (DecideReload(FErrorPanelShown, FWb.LoadPending())) {
    case ReloadAction::kRetrySequence:
      Retry();
      break;
    case ReloadAction::kRestartChannelLoad:
      // The same load again, in the same place of the sequence.
      NavigateSelectedChannel();
      break;
    case ReloadAction::kReloadPage:
      FWb.Reload();
      break;
  }
}

void TfmMain::Retry() {
  if (FHandedOff) return;
  FNetwork.Settled();
  RunSequenceAgain();
}

void TfmMain::RunSequenceAgain() {
  FLoadIsPick = false;
  FFirstLoad = true;
  FAutoSwitchCount = 0;
  FAttempts.clear();
  FSettings.SelectedChannelIndex = FView.SelectedChannel();
  NavigateSelectedChannel();
}

bool TfmMain::StopLoading() {
  const StopResult result = FWb.StopLoading();
  if (result != StopResult::kStoppedBeforeItsPage || FHandedOff)
    return result != StopResult::kNothing;
  // The stopped load's page never came: the window goes back to what it showed before.
  FFirstLoad = false;
  FAutoSwitchCount = 0;
  FNetwork.Settled();  // the user stopped it: nothing tries again by itself
  int channel = FShownChannel;
  if (FShownChannel < 0) {
    // No page was in view: the panel, with the lines of this sequence's failures, or else those
    // it showed before this load, and the list names the channel it was about.
    const bool fresh = !FAttempts.empty();
    if (!fresh && FPanelChannel >= 0) channel = FPanelChannel;
    FErrorPanelShown = true;
    FView.SetBrowserVisible(false);
    if (fresh) {
      // The panel is now about this sequence's last failure, all of it.
      FPanelLines = OutcomeLines();
      FPanelChannel = FView.SelectedChannel();
      FPanelForNetwork = IsNetworkFailure(FAttempts.back().outcome.kind);
    }
    FView.ShowOutcomes(FPanelLines);
  }
  if (channel >= 0 && channel != FView.SelectedChannel()) {
    FSettings.SelectedChannelIndex = channel;
    FView.SelectChannel(channel);
    SaveChannelIndex(FSettings);
  }
  return true;
}

void TfmMain::cbChanelPickAgain() {
  if (FHandedOff) return;
  cbChanelChange();
}

NetworkReturn::Window TfmMain::NetworkWindow() const {
  if (FErrorPanelShown)
    return FPanelForNetwork ? NetworkReturn::Window::kPanelNetwork
                            : NetworkReturn::Window::kPanelOtherFailure;
  return FWb.LoadPending() ? NetworkReturn::Window::kLoading : NetworkReturn::Window::kPage;
}

void TfmMain::NetworkChanged(NetworkLevel level) {
  if (FHandedOff) return;
  ApplyNetworkDecision(FNetwork.Reported(level, NetworkWindow()));
}

void TfmMain::ApplyNetworkDecision(NetworkReturn::Decision decision) {
  if (!decision.retry) return;
  if (decision.after.count() > 0) {
    FRetryScheduled = true;
    FView.ScheduleRetry(decision.after);
    return;
  }
  RunSequenceAgain();
}

void TfmMain::ScheduledRetry() {
  if (FHandedOff || !FRetryScheduled || !FErrorPanelShown) return;
  FRetryScheduled = false;
  RunSequenceAgain();
}

void TfmMain::wbNewWindow2(const std::string& last_url) {
  if (FHandedOff) return;
  // Closing now would lose the sign-in when the desktop cannot open the address. Every product
  // window waits for its own outcome: the first that reaches the browser is the hand-off.
  if (IsHandOffTarget(last_url, FSettings.ChannelHosts)) FHandOffUrls.push_back(last_url);
}

void TfmMain::wbNewWindowLaunching(const std::string& url) {
  if (FHandedOff || FAwayForHandOff) return;
  if (std::find(FHandOffUrls.begin(), FHandOffUrls.end(), url) == FHandOffUrls.end()) return;
  FAwayForHandOff = true;
  FView.SetOnScreen(false);
}

void TfmMain::wbNewWindowOpened(const std::string& url) {
  if (FHandedOff) return;
  const auto found = std::find(FHandOffUrls.begin(), FHandOffUrls.end(), url);
  if (found == FHandOffUrls.end()) return;
  FHandOffUrls.clear();
  FHandedOff = true;
  FAwayForHandOff = false;
  FView.Close();
}

void TfmMain::wbNewWindowFailed(const std::string& url) {
  if (FHandedOff) return;
  const auto found = std::find(FHandOffUrls.begin(), FHandOffUrls.end(), url);
  if (found != FHandOffUrls.end()) FHandOffUrls.erase(found);
  // The box is the user's only way to the address: it comes with the window, never alone.
  if (FAwayForHandOff) {
    FAwayForHandOff = false;
    FView.SetOnScreen(true);
  }
  FView.ShowCannotOpenAddress(url);
}

}  // namespace cobalune
