#include "Main.h"

#include "Errors.h"
#include "TextForms.h"
#include "UrlRules.h"
#include "Utils.h"

namespace cobalune {

TfmMain::TfmMain(IMainView& view, IBrowserComponent& wb) : view_(view), wb_(wb) {}

void TfmMain::FormCreate() {
  FChannelUrls = ParseListText(ChannelUrlsText);
  ApplyTitle();
  FFirstLoad = true;
  view_.SelectChannel(SelectedChannelIndex);
  NavigateSelectedChannel();
}

void TfmMain::ApplyTitle() {
  view_.SetTitle(CustomTitle, CustomTitleColor);
}

void TfmMain::NavigateSelectedChannel() {
  SaveChannelIndex();
  const int index = view_.SelectedChannel();
  if (index < 0 || static_cast<size_t>(index) >= FChannelUrls.size())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  wb_.Navigate(FChannelUrls[index]);
  view_.SetBrowserVisible(true);
}

void TfmMain::cbChanelChange() {
  FAutoSwitchCount = 0;
  SelectedChannelIndex = view_.SelectedChannel();
  NavigateSelectedChannel();
}

void TfmMain::SwitchToNextChannel() {
  ++FAutoSwitchCount;
  int next = view_.SelectedChannel() + 1;
  if (next > 2) next = 0;
  SelectedChannelIndex = next;
  view_.SelectChannel(next);
  NavigateSelectedChannel();
}

bool TfmMain::IsErrorPage() const {
  return !ErrorPhraseInTitle().empty();
}

std::string_view TfmMain::ErrorPhraseInTitle() const {
  const std::string title = wb_.DocumentTitle();
  for (std::string_view phrase : ErrorTitlePhrases)
    if (title.find(phrase) != std::string::npos) return phrase;
  return {};
}

void TfmMain::wbDocumentComplete() {
  if (FHandedOff || !wb_.HasDocument()) return;
  if (IsErrorPage()) {
    view_.SetBrowserVisible(false);
    wb_.Navigate("about:blank");
    if (FFirstLoad && FAutoSwitchCount <= 1) {
      SwitchToNextChannel();
      return;
    }
  } else {
    wb_.FocusDocument();
  }
  FFirstLoad = false;
  FAutoSwitchCount = 0;
}

void TfmMain::wbNewWindow2(const std::string& last_url) {
  if (FHandedOff) return;
  // Closing now would lose the sign-in when the desktop cannot open the address.
  if (IsProductSiteUrl(last_url)) FHandOffUrl = last_url;
}

void TfmMain::wbNewWindowOpened(const std::string& url) {
  if (FHandedOff || FHandOffUrl.empty() || url != FHandOffUrl) return;
  FHandOffUrl.clear();
  FHandedOff = true;
  view_.Close();
}

void TfmMain::wbNewWindowFailed(const std::string& url) {
  if (FHandedOff) return;
  if (url == FHandOffUrl) FHandOffUrl.clear();
  view_.ShowCannotOpenAddress(url);
}

}  // namespace cobalune
