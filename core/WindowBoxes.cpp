#include "WindowBoxes.h"

#include <algorithm>
#include <utility>

namespace cobalune {

bool KeepsTheLauncher(BoxKind kind) {
  return kind == BoxKind::kCannotOpen;
}

WindowBoxes::Ticket WindowBoxes::Ask(BoxKind kind, Action show, Action drop) {
  if (handed_off_ && !KeepsTheLauncher(kind)) {
    if (drop) drop();
    return 0;
  }
  const Ticket ticket = next_++;
  // Behind the boxes that wait already, so that they show in the order they were asked for.
  if (MayShow() && waiting_.empty() && !showing_) {
    if (show) show();
    return ticket;
  }
  waiting_.push_back({ticket, kind, std::move(show), std::move(drop)});
  return ticket;
}

void WindowBoxes::Withdraw(Ticket ticket) {
  std::erase_if(waiting_, [ticket](const Held& box) { return box.ticket == ticket; });
}

void WindowBoxes::Opened(BoxKind kind) {
  ++open_[kind];
}

void WindowBoxes::Closed(BoxKind kind) {
  if (open_[kind] > 0) --open_[kind];
}

bool WindowBoxes::KeeperOpen() const {
  return std::any_of(open_.begin(), open_.end(), [](const auto& entry) {
    return entry.second > 0 && KeepsTheLauncher(entry.first);
  });
}

void WindowBoxes::Presence(WindowPresence presence) {
  presence_ = presence;
  ShowWaiting();
}

bool WindowBoxes::Leave() {
  if (handed_off_ || KeeperOpen()) return false;
  away_ = true;
  return true;
}

void WindowBoxes::Back() {
  away_ = false;
  ShowWaiting();
}

bool WindowBoxes::HandedOff() {
  handed_off_ = true;
  // What goes with the window is dropped now, in order; what keeps the launcher waits on.
  std::vector<Held> kept;
  for (Held& box : waiting_) {
    if (KeepsTheLauncher(box.kind))
      kept.push_back(std::move(box));
    else if (box.drop)
      box.drop();
  }
  waiting_ = std::move(kept);
  return MayClose();
}

bool WindowBoxes::MayClose() const {
  return handed_off_ && waiting_.empty() && !KeeperOpen();
}

void WindowBoxes::ShowWaiting() {
  if (showing_) return;
  showing_ = true;
  // A box shown may ask for another, or take the window away: each is taken in turn.
  while (MayShow() && !waiting_.empty()) {
    Held box = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    if (box.show) box.show();
  }
  showing_ = false;
}

}  // namespace cobalune
