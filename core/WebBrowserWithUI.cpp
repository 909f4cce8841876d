#include "WebBrowserWithUI.h"

namespace cobalune {

TWebBrowserWithUI::TWebBrowserWithUI() : FUISettings(std::make_unique<TEnhancedWebBrowserUI>()) {}

void TWebBrowserWithUI::SetUISettings(std::unique_ptr<TEnhancedWebBrowserUI> settings) {
  if (settings) FUISettings = std::move(settings);
}

HRESULT TWebBrowserWithUI::ShowContextMenu() {
  return FUISettings->EnableContextMenu() ? S_FALSE : S_OK;
}

HRESULT TWebBrowserWithUI::GetHostInfo(DOCHOSTUIINFO& info) {
  // The settings are read at every call, so a change shows at the next document.
  info.cbSize = 20;
  info.dwFlags = 0;
  if (!FUISettings->EnableScrollBars()) info.dwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
  if (FUISettings->EnableFlatScrollBars()) info.dwFlags |= DOCHOSTUIFLAG_FLAT_SCROLLBAR;
  if (!FUISettings->Enable3DBorder()) info.dwFlags |= DOCHOSTUIFLAG_NO3DBORDER;
  return S_OK;
}

HRESULT TWebBrowserWithUI::TranslateUrl(const std::string& url) {
  FLastUrl = url;
  return S_FALSE;  // the URL is never changed
}

HRESULT TWebBrowserWithUI::GetExternal(void** dispatch) {
  if (dispatch) *dispatch = nullptr;
  return S_OK;
}

}  // namespace cobalune
