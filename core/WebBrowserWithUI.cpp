/*
 * Answers the browser's host calls from one settings object, which the methods dereference
 * unchecked because the constructor creates it and the setter ignores null.
 */
#include "WebBrowserWithUI.h"

namespace cobalune {

TWebBrowserWithUI::TWebBrowserWithUI() : FUISettings(std::make_unique<TEnhancedWebBrowserUI>()) {}

// A non-null argument destroys the old object, so references taken from UISettings() before the
// call dangle.
void TWebBrowserWithUI::SetUISettings(std::unique_ptr<TEnhancedWebBrowserUI> settings) {
  if (settings) FUISettings = std::move(settings);
}

ContextMenu TWebBrowserWithUI::ContextMenuChoice() const {
  return FUISettings->EnableContextMenu() ? ContextMenu::kEngineMenu : ContextMenu::kNone;
}

HRESULT TWebBrowserWithUI::ShowContextMenu() {
  return ContextMenuResult(ContextMenuChoice());
}

HRESULT TWebBrowserWithUI::GetHostInfo(DOCHOSTUIINFO& info) {
  // The settings are read at every call, so a change shows at the next document.
  info.cbSize = kHostInfoSize;
  info.dwFlags = 0;
  // Two of the flags switch something off, so their settings are tested negated; the default
  // settings leave dwFlags at 0.
  if (!FUISettings->EnableScrollBars()) info.dwFlags |= DOCHOSTUIFLAG_SCROLL_NO;
  if (FUISettings->EnableFlatScrollBars()) info.dwFlags |= DOCHOSTUIFLAG_FLAT_SCROLLBAR;
  if (!FUISettings->Enable3DBorder()) info.dwFlags |= DOCHOSTUIFLAG_NO3DBORDER;
  return S_OK;
}

HRESULT TWebBrowserWithUI::TranslateUrl(const std::string& url) {
  FLastUrl = url;
  return UrlTranslationResult(UrlTranslation::kUnchanged);
}

HRESULT TWebBrowserWithUI::GetExternal(void** dispatch) {
  if (dispatch) *dispatch = nullptr;
  return S_OK;
}

}  // namespace cobalune
