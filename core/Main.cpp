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
  FWb.Navigate(FChannelUrls[index]);
  FView.SetBrowserVisible(true);
}

void TfmMain::cbChanelChange() {
  FAutoSwitchCount = 0;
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
    FView.SetBrowserVisible(false);
    FWb.Navigate("about:blank");
    if (FFirstLoad && FAutoSwitchCount <= 1) {
      SwitchToNextChannel();
      return;
    }
  } else {
    FWb.FocusDocument();
  }
  FFirstLoad = false;
  FAutoSwitchCount = 0;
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
