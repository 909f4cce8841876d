// How many windows a page may open on its own. A window with a click or key press behind it
// always opens; one without (a script on load or on a timer) opens once per document, so a page
// cannot flood the desktop with browser windows. The hand-off to the product site is never held
// back by this, when the address's real host is the product's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cobalune {

class WindowLimit {
 public:
  // Windows a document may open without a click or key press behind them.
  static constexpr int kUnrequestedPerDocument = 1;

  // The login channels' hosts (the settings' ChannelHosts), which are no product site; read at
  // each window, so a reload of the settings counts. They must outlive the limit. Until they
  // are given there are none.
  void SetChannelHosts(const std::vector<std::string>& channel_hosts) {
    channel_hosts_ = &channel_hosts;
  }

  // A new document is shown: it may open its window on its own again.
  void NewDocument() { unrequested_ = 0; }
  // Whether a window on target may open; counts the one it lets through.
  bool Allow(std::string_view target, bool user_gesture);

 private:
  static const std::vector<std::string> kNoHosts;
  const std::vector<std::string>* channel_hosts_ = &kNoHosts;
  int unrequested_ = 0;
};

// A window the limit always lets through: the hand-off (IsHandOffTarget) to an address whose
// real host is a product domain or one of its subdomains.
bool IsProductWindow(std::string_view target, const std::vector<std::string>& channel_hosts);

}  // namespace cobalune
