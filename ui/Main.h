// The login window's behaviour: channel loading, failover by page title, the hand-off to the
// product window. The widgets are behind IMainView and the browser behind IBrowserComponent,
// so all of this runs and is tested without a display.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "browser/BrowserComponent.h"

namespace cobalune {

// The texts whose presence in a page title marks a failed load, in test order.
inline constexpr std::array<std::string_view, 5> ErrorTitlePhrases = {
    "无法显示该网页", "导航已取消", "无法找到资源", "The resource cannot be found", "无法找到该页"};

// The login window's widgets, as the behaviour sees them.
class IMainView {
 public:
  virtual ~IMainView() = default;
  // lblTitle's text and colour.
  virtual void SetTitle(const std::string& text, int32_t color) = 0;
  // cbChanel's selection, set by the program: raises no change event. An index outside the
  // list leaves no item selected.
  virtual void SelectChannel(int index) = 0;
  // The selected item of cbChanel, -1 when none.
  virtual int SelectedChannel() const = 0;
  // pnlWb's visibility; the error panel shows while it is hidden.
  virtual void SetBrowserVisible(bool visible) = 0;
  // Closes the login window, which ends the program.
  virtual void Close() = 0;
};

class TfmMain {
 public:
  TfmMain(IMainView& view, IBrowserComponent& wb);

  // Creation: channel list, title, stored channel selected and loaded.
  void FormCreate();
  void ApplyTitle();
  void NavigateSelectedChannel();
  // The user picked an item in the channel list.
  void cbChanelChange();
  void SwitchToNextChannel();
  bool IsErrorPage() const;
  void wbDocumentComplete();
  // The page is opening a window on last_url; closes the login window when that is the
  // product site.
  void wbNewWindow2(const std::string& last_url);

  // For tests and diagnostics.
  const std::vector<std::string>& ChannelUrls() const { return FChannelUrls; }
  bool FirstLoad() const { return FFirstLoad; }
  int AutoSwitchCount() const { return FAutoSwitchCount; }

 private:
  IMainView& view_;
  IBrowserComponent& wb_;
  std::vector<std::string> FChannelUrls;
  bool FFirstLoad = false;
  int FAutoSwitchCount = 0;
};

}  // namespace cobalune
