/*
 * Remembers one entry of the engine's back-forward list as the boundary and measures how many
 * steps back it lies. CanMove hands that distance to the history rule, and both Move and
 * FilterMenu go by CanMove's answer.
 */
#include "ChannelHistory.h"

#include <algorithm>

namespace cobalune {
namespace {

// How far back the boundary is looked for; the engine keeps a bounded list anyway.
constexpr int kLongestHistory = 200;

}  // namespace

void ChannelHistory::MarkBoundary() {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
  boundary_ = GRef<WebKitBackForwardListItem>::Ref(webkit_back_forward_list_get_current_item(list));
}

// Step 0 is the current page and back entries have negative indexes: two pages past the boundary,
// index -2 matches and 2 is returned.
std::optional<int> ChannelHistory::StepsBackToBoundary() const {
  if (!boundary_) return std::nullopt;
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
  const int back = static_cast<int>(webkit_back_forward_list_get_length(list));
  for (int steps = 0; steps <= std::min(back, kLongestHistory); ++steps) {
    WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, -steps);
    if (!item) break;
    // Compared by pointer: the reference in boundary_ keeps that address from being reused.
    if (item == boundary_.get()) return steps;
  }
  return std::nullopt;
}

bool ChannelHistory::CanMove(HistoryMove move) const {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
  const int forward = webkit_back_forward_list_get_forward_item(list) ? 1 : 0;
  return HistoryMoveAllowed(move, StepsBackToBoundary(), forward);
}

bool ChannelHistory::Move(HistoryMove move) {
  if (!CanMove(move)) return false;
  if (move == HistoryMove::kBack)
    webkit_web_view_go_back(view_);
  else
    webkit_web_view_go_forward(view_);
  return true;
}

void ChannelHistory::FilterMenu(WebKitContextMenu* menu) const {
  // Removing an item changes the menu's own list, so the loop walks a shallow copy; only the
  // copy's links are freed afterwards.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if ((action == WEBKIT_CONTEXT_MENU_ACTION_GO_BACK && !CanMove(HistoryMove::kBack)) ||
        (action == WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD && !CanMove(HistoryMove::kForward)))
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
}

}  // namespace cobalune
