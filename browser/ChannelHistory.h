// The page's history, kept within the current channel: Back and Forward (the keys and the
// engine's context menu) move only among the pages opened since the channel's page was loaded,
// so a page of another channel never shows while the list names this one (RecoveryRules).
#pragma once

#include <webkit/webkit.h>

#include <optional>

#include "GRef.h"
#include "RecoveryRules.h"

namespace cobalune {

class ChannelHistory {
 public:
  // The view must outlive the history.
  explicit ChannelHistory(WebKitWebView* view) : view_(view) {}

  // The page now shown is the one the program's load showed: history reaches no further back.
  void MarkBoundary();
  bool CanMove(HistoryMove move) const;
  // Moves when the rule allows; false otherwise.
  bool Move(HistoryMove move);
  // Takes Back and Forward out of the engine's context menu where they would leave the channel.
  void FilterMenu(WebKitContextMenu* menu) const;

 private:
  std::optional<int> StepsBackToBoundary() const;

  WebKitWebView* view_;
  GRef<WebKitBackForwardListItem> boundary_;
};

}  // namespace cobalune
