#include "Main.h"

#include <algorithm>

#include "Errors.h"
#include "HandOff.h"
#include "TextForms.h"
#include "UrlRules.h"

namespace cobalune {

TfmMain::TfmMain(IMainView& view, IBrowserComponent& wb, Settings& settings)
    : FView(view), FWb(wb), FSettings(settings) {}

void TfmMain::FormCreate() {
  FChannelUrls = ParseListText(FSettings.ChannelUrlsText);
  ApplyTitle();
  FFirstLoad = true;
  FAttempts.clear();
  FView.SelectChannel(FSettings.SelectedChannelIndex);
  NavigateSelectedChannel();
}

void TfmMain::ApplyTitle() {
  FView.SetTitle(FSettings.CustomTitle, FSettings.CustomTitleColor);
}

void TfmMain::NavigateSelectedChannel() {
  SaveChannelIndex(FSettings);
  const int index = FView.SelectedChannel();
  if (index < 0 || static_cast<size_t>(index) >= FChannelUrls.size())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  FWb.SetEarlyGiveUp(SequenceHasAnotherChannel(FFirstLoad, FAutoSwitchCount));
  FWb.Navigate(FChannelUrls[index]);
  FErrorPanelShown = false;
  FView.SetBrowserVisible(true);
}

void TfmMain::cbChanelChange() {
  FAutoSwitchCount = 0;
  FAttempts.clear();
  FSettings.SelectedChannelIndex = FView.SelectedChannel();
  NavigateSelectedChannel();
}

void TfmMain::SwitchToNextChannel() {
  ++FAutoSwitchCount;
  int next = FView.SelectedChannel() + 1;
  if (next >= static_cast<int>(kChannelCount)) next = 0;  // after the last channel, the first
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
  if (IsErrorPage()) {
    const DocumentOutcome outcome = FWb.Outcome();
    FAttempts.push_back({FView.SelectedChannel(), outcome});
    FErrorPanelShown = true;
    FShownChannel = -1;
    FView.SetBrowserVisible(false);
    FWb.Navigate("about:blank");
    if (SequenceHasAnotherChannel(FFirstLoad, FAutoSwitchCount)) {
      SwitchToNextChannel();
      return;
    }
    FView.ShowOutcomes(OutcomeLines());
  } else {
    FShownChannel = FView.SelectedChannel();
    FWb.FocusDocument();
  }
  FFirstLoad = false;
  FAutoSwitchCount = 0;
}

std::vector<std::string> TfmMain::OutcomeLines() const {
  std::vector<std::string> lines;
  for (const ChannelAttempt& attempt : FAttempts)
    lines.push_back(OutcomeLine(FView.ChannelName(attempt.channel), attempt.outcome));
  return lines;
}

void TfmMain::Reload() {
  if (FHandedOff) return;
  switch (DecideReload(FErrorPanelShown)) {
    case ReloadAction::kRetrySequence:
      Retry();
      break;
    case ReloadAction::kReloadPage:
      FWb.SetEarlyGiveUp(false);  // no other channel to go to
      FWb.Reload();
      break;
  }
}

void TfmMain::Retry() {
  if (FHandedOff) return;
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
  FFirstLoad = false;
  FAutoSwitchCount = 0;
  if (FShownChannel < 0) {
    FErrorPanelShown = true;
    FView.SetBrowserVisible(false);
    FView.ShowOutcomes(OutcomeLines());
  } else if (FShownChannel != FView.SelectedChannel()) {
    FSettings.SelectedChannelIndex = FShownChannel;
    FView.SelectChannel(FShownChannel);
    SaveChannelIndex(FSettings);
  }
  return true;
}

void TfmMain::cbChanelPickAgain() {
  if (FHandedOff) return;
  cbChanelChange();
}

void TfmMain::NetworkChanged(bool available) {
  if (FHandedOff) return;
  const bool for_network = FErrorPanelShown && !FFirstLoad && !FAttempts.empty() &&
                           IsNetworkFailure(FAttempts.back().outcome.kind);
  if (FNetwork.Changed(available, for_network)) Retry();
}

void TfmMain::wbNewWindow2(const std::string& last_url) {
  if (FHandedOff) return;
  // Closing now would lose the sign-in when the desktop cannot open the address. Every product
  // window waits for its own outcome: the first that reaches the browser is the hand-off.
  if (IsHandOffTarget(last_url, FSettings.ChannelHosts)) FHandOffUrls.push_back(last_url);
}

void TfmMain::wbNewWindowOpened(const std::string& url) {
  if (FHandedOff) return;
  const auto found = std::find(FHandOffUrls.begin(), FHandOffUrls.end(), url);
  if (found == FHandOffUrls.end()) return;
  FHandOffUrls.clear();
  FHandedOff = true;
  FView.Close();
}

void TfmMain::wbNewWindowFailed(const std::string& url) {
  if (FHandedOff) return;
  const auto found = std::find(FHandOffUrls.begin(), FHandOffUrls.end(), url);
  if (found != FHandOffUrls.end()) FHandOffUrls.erase(found);
  FView.ShowCannotOpenAddress(url);
}

}  // namespace cobalune
