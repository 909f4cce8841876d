// The login window's browser control: the host handler that switches the page's scroll bars,
// flat scroll bars, 3-D border and context menu according to four settings, and remembers the
// last URL the browser offered for translation (the hand-off reads it).
#pragma once

#include <memory>
#include <string>

#include "BrowserComponent.h"

namespace cobalune {

class TEnhancedWebBrowserUI {
 public:
  bool EnableScrollBars() const { return FScrollBars; }
  void SetEnableScrollBars(bool value) { FScrollBars = value; }
  bool EnableFlatScrollBars() const { return FFlatScrollBars; }
  void SetEnableFlatScrollBars(bool value) { FFlatScrollBars = value; }
  bool EnableContextMenu() const { return FContextMenu; }
  void SetEnableContextMenu(bool value) { FContextMenu = value; }
  bool Enable3DBorder() const { return F3DBorder; }
  void SetEnable3DBorder(bool value) { F3DBorder = value; }

 private:
  bool FFlatScrollBars = false;
  bool F3DBorder = true;
  bool FContextMenu = true;
  bool FScrollBars = true;
};

class TWebBrowserWithUI : public IDocHostUIHandler {
 public:
  TWebBrowserWithUI();

  // The control owns its settings; the setter takes over the given object as it is.
  TEnhancedWebBrowserUI& UISettings() const { return *FUISettings; }
  void SetUISettings(std::unique_ptr<TEnhancedWebBrowserUI> settings);

  // The URL most recently passed to TranslateUrl; empty before the first call.
  const std::string& LastUrl() const { return FLastUrl; }

  // The menu a right-click shows, by the settings.
  ContextMenu ContextMenuChoice() const;

  // The host handler's methods.
  HRESULT ShowContextMenu() override;
  HRESULT GetHostInfo(DOCHOSTUIINFO& info) override;
  HRESULT TranslateUrl(const std::string& url) override;
  HRESULT GetExternal(void** dispatch) override;

 private:
  std::unique_ptr<TEnhancedWebBrowserUI> FUISettings;
  std::string FLastUrl;
};

}  // namespace cobalune
