// The login window's behaviour: channel loading, failover by page title, the hand-off to the
// product window. The widgets are behind IMainView and the browser behind IBrowserComponent,
// so all of this runs and is tested without a display.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "BrowserComponent.h"
#include "ChannelOutcome.h"
#include "FailureTitles.h"
#include "RecoveryRules.h"
#include "Utils.h"

namespace cobalune {

// The texts whose presence in a page title marks a failed load, in test order: the engine
// layer's own error pages and the servers' pages.
inline constexpr std::array<std::string_view, 5> ErrorTitlePhrases = {
    kCannotDisplayTitle, "导航已取消", "无法找到资源", "The resource cannot be found",
    kPageNotFoundTitle};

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
  // Takes the login window from the screen, or brings it back, without closing it.
  virtual void SetOnScreen(bool shown) = 0;
  // Tells the user that the desktop could not open url in a browser, in a modal box over the
  // login window that lets them copy the address.
  virtual void ShowCannotOpenAddress(const std::string& url) = 0;
  // The name of cbChanel's item index, as the list shows it.
  virtual std::string ChannelName(int index) const = 0;
  // The lines under the error panel's message: what became of each channel tried.
  virtual void ShowOutcomes(const std::vector<std::string>& lines) = 0;
  // Calls TfmMain::ScheduledRetry after the delay, in place of a call scheduled before.
  virtual void ScheduleRetry(std::chrono::milliseconds delay) = 0;
};

// A channel tried in the last sequence, and what became of it.
struct ChannelAttempt {
  int channel = -1;
  DocumentOutcome outcome;
};

class TfmMain {
 public:
  // The settings are the program's, read and updated here (the selected channel); all three
  // references must outlive the form.
  TfmMain(IMainView& view, IBrowserComponent& wb, Settings& settings);

  // Creation: channel list, title, stored channel selected and loaded.
  void FormCreate();
  void ApplyTitle();
  void NavigateSelectedChannel();
  // The user picked an item in the channel list.
  void cbChanelChange();
  void SwitchToNextChannel();
  bool IsErrorPage() const;
  // The first of ErrorTitlePhrases in the current document's title; empty when there is none.
  std::string_view ErrorPhraseInTitle() const;
  void wbDocumentComplete();
  // F5 or Ctrl+R: the page reloads, or while the error panel shows, the sequence is retried.
  void Reload();
  // Runs the start-up sequence again from the selected channel, with its automatic switching.
  void Retry();
  // Escape: stops the load in progress; false when there was none. A channel's load stopped
  // before its page came leaves the page from before in view, and the list names its channel
  // again; with no page from before, the error panel shows again.
  bool StopLoading();
  // The user picked the item that was already selected: that channel loads again.
  void cbChanelPickAgain();
  // The desktop reports the network; its return may retry by itself (NetworkReturn).
  void NetworkChanged(NetworkLevel level);
  // The delay of IMainView::ScheduleRetry has passed.
  void ScheduledRetry();
  // The page is opening a window on last_url. One on the product site (IsHandOffTarget) is the
  // hand-off: the login window closes once the desktop's browser has taken such an address.
  void wbNewWindow2(const std::string& last_url);
  // The desktop started its browser for the address of a window the page opened; whether the
  // browser took it is not known yet. For the hand-off the login window leaves the screen now,
  // so the user waits for nothing.
  void wbNewWindowLaunching(const std::string& url);
  // The desktop's browser took the address of a window the page opened.
  void wbNewWindowOpened(const std::string& url);
  // The desktop could not open the address of a window the page opened: the user is told and
  // the login window stays, or comes back to the screen, so the sign-in is not lost.
  void wbNewWindowFailed(const std::string& url);

  // For tests and diagnostics.
  const std::vector<std::string>& ChannelUrls() const { return FChannelUrls; }
  bool FirstLoad() const { return FFirstLoad; }
  int AutoSwitchCount() const { return FAutoSwitchCount; }
  // The product windows' addresses waiting for the desktop's browser, in the order the page
  // opened them; empty when none.
  const std::vector<std::string>& PendingHandOff() const { return FHandOffUrls; }
  // The login window closed for the hand-off; nothing the page does reaches it any more.
  bool HandedOff() const { return FHandedOff; }
  // The login window is off the screen while the browser takes the product's address.
  bool AwayForHandOff() const { return FAwayForHandOff; }
  // The error panel shows.
  bool ErrorPanelShown() const { return FErrorPanelShown; }
  // A channel's load the program started waits for its page.
  bool ChannelLoadPending() const { return FWb.LoadPending(); }
  // The channel whose page is in view; -1 when none is (the error panel, or no page yet).
  int ShownChannel() const { return FShownChannel; }
  // The channels tried in the last sequence, in order, with their outcomes.
  const std::vector<ChannelAttempt>& Attempts() const { return FAttempts; }
  // The lines the error panel shows under its message.
  std::vector<std::string> OutcomeLines() const;

 private:
  // The sequence runs again from the selected channel; the network's retries go on.
  void RunSequenceAgain();
  // The error panel shows, with the lines of the channels tried. After a failure the
  // network's return may retry (for_network: the last channel failed for a network reason).
  void ShowErrorPanel(std::vector<std::string> lines, bool for_network);
  void ApplyNetworkDecision(NetworkReturn::Decision decision);
  NetworkReturn::Window NetworkWindow() const;
  // How many channels the list has addresses for.
  int ChannelCount() const;
  bool SequenceGoesOn() const;

  IMainView& FView;
  IBrowserComponent& FWb;
  Settings& FSettings;
  std::vector<std::string> FChannelUrls;
  bool FFirstLoad = false;
  int FAutoSwitchCount = 0;
  std::vector<std::string> FHandOffUrls;
  bool FHandedOff = false;
  bool FAwayForHandOff = false;
  bool FErrorPanelShown = false;
  int FShownChannel = -1;  // the channel whose page is in view; -1: none
  // The load under way is a channel the user picked: it is waited for in full.
  bool FLoadIsPick = false;
  // The channel the error panel was shown for, with its lines; -1 before any panel.
  int FPanelChannel = -1;
  std::vector<std::string> FPanelLines;
  bool FPanelForNetwork = false;
  std::vector<ChannelAttempt> FAttempts;
  // The sequence as it stood when the page in view ended it, for a forward of that page that
  // fails.
  struct SequenceState {
    bool first_load = false;
    int auto_switch_count = 0;
    bool load_is_pick = false;
  };
  SequenceState FShownEnded;
  NetworkReturn FNetwork;
  bool FRetryScheduled = false;
};

}  // namespace cobalune
