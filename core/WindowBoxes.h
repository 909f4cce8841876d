// The boxes over the login window (password prompt, error and message boxes, the box of
// addresses the desktop could not open, the settings dialog) and the window's presence on the
// screen. A box never shows without its window on the screen: one asked for while the window is
// on its way there (shown, not drawn yet), or while it is away for a hand-off, waits for it and
// shows, in the order asked, once the window has drawn. Open boxes leave with the window and
// come back with it. When the browser has taken the product's address the launcher closes, and
// what the boxes hold decides when:
// - a password prompt, an error box, a message or the settings dialog is about the login page,
//   which the user has left for the product: it goes with the window;
// - the box of addresses the desktop could not open is the user's only way to them: it keeps
//   the window on the screen (which does not leave for a hand-off while it is open) and the
//   launcher until it is closed.
// Free of GTK: the window layer tells what happens and runs what this decides.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace cobalune {

enum class BoxKind { kPassword, kError, kMessage, kCannotOpen, kSettings };

// The window as its boxes see it: not shown by anyone (boxes have nothing to wait for), shown
// but not drawn yet, drawn on the screen.
enum class WindowPresence { kNotShown, kComing, kOnScreen };

// Whether an open box of this kind keeps the window on the screen and the launcher running
// after the hand-off, until it is closed.
bool KeepsTheLauncher(BoxKind kind);

class WindowBoxes {
 public:
  using Action = std::function<void()>;
  using Ticket = uint64_t;

  // A box asks to show. show runs now when the window is on the screen; otherwise it waits for
  // the window. A box the launcher closes without (it goes with the window) runs drop instead,
  // so that what it said is not lost without a trace. The ticket withdraws it.
  Ticket Ask(BoxKind kind, Action show, Action drop = {});
  // A waiting box is no longer wanted (its question ended otherwise): neither show nor drop runs.
  void Withdraw(Ticket ticket);
  // A box of this kind is on the screen; it was closed (or hidden with the window).
  void Opened(BoxKind kind);
  void Closed(BoxKind kind);

  // Where the window is. Once it is on the screen, or shown by nobody and not away, the boxes
  // that wait show, in the order they were asked for.
  void Presence(WindowPresence presence);
  // The hand-off would take the window from the screen: true when it may go; false when an open
  // box keeps it there.
  bool Leave();
  // The window is back after a failed hand-off; its boxes show once it has drawn.
  void Back();
  // The browser has taken the product's address. True: the launcher may close now, and the
  // waiting boxes that go with the window are dropped. False: boxes keep it; the window must be
  // on the screen (Back), and the launcher closes once MayClose.
  bool HandedOff();
  // After the hand-off: no box keeps the launcher any more, open or waiting.
  bool MayClose() const;

  bool Away() const { return away_; }
  size_t WaitingCount() const { return waiting_.size(); }

 private:
  struct Held {
    Ticket ticket;
    BoxKind kind;
    Action show;
    Action drop;
  };
  bool MayShow() const { return !away_ && presence_ != WindowPresence::kComing; }
  bool KeeperOpen() const;
  void ShowWaiting();

  WindowPresence presence_ = WindowPresence::kNotShown;
  bool away_ = false;
  bool handed_off_ = false;
  bool showing_ = false;  // ShowWaiting runs: a box asked meanwhile queues behind
  Ticket next_ = 1;
  std::vector<Held> waiting_;
  std::map<BoxKind, int> open_;
};

}  // namespace cobalune
