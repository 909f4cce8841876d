// The login window's boxes on GTK's side of WindowBoxes: every box over the window is made
// through its gate, which holds it back until the window is on the screen, takes the open boxes
// away with the window for a hand-off and brings them back with it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <list>
#include <memory>

#include "FirstFrame.h"
#include "GRef.h"
#include "WindowBoxes.h"

namespace cobalune {

class BoxGate {
 public:
  using Make = std::function<GtkWindow*()>;

  // window: the login window, which must outlive the gate. may_close runs, from the main loop,
  // once the last box that kept the launcher after the hand-off is closed.
  BoxGate(GtkWindow* window, std::function<void()> may_close);
  ~BoxGate();
  BoxGate(const BoxGate&) = delete;
  BoxGate& operator=(const BoxGate&) = delete;

  // The gate of a window, when it has one.
  static BoxGate* Of(GtkWindow* window);

  // The box make shows over the window, now (returned) or once the window is on the screen
  // (nullptr now). drop runs instead when the launcher closes without it. The ticket, when
  // asked for, withdraws a box that waits.
  GtkWindow* Present(BoxKind kind, Make make, WindowBoxes::Action drop = {},
                     WindowBoxes::Ticket* ticket = nullptr);
  void Withdraw(WindowBoxes::Ticket ticket) { boxes_.Withdraw(ticket); }
  // A box over the window shown by the user's own doing (the settings dialog): counted until it
  // is destroyed.
  void Track(GtkWindow* box, BoxKind kind);

  // The hand-off takes the window from the screen, and its open boxes with it: false when a box
  // keeps it there.
  bool Leave();
  // The window comes back, and its boxes after it.
  void Back();
  // The browser has the address: true when the window may close now; otherwise it is on the
  // screen with the boxes that keep it, and may_close runs once they are closed.
  bool HandedOff();

  const WindowBoxes& Boxes() const { return boxes_; }

 private:
  struct Tracked {
    BoxGate* gate;
    GtkWindow* box;
    BoxKind kind;
    bool counted = true;  // open as WindowBoxes counts it; not while hidden with the window
    WindowBoxes::Ticket back = 0;  // its return with the window, while it waits for that
  };
  static void OnShow(BoxGate* self);
  static void OnMap(BoxGate* self);
  static void OnUnmap(BoxGate* self);
  static void OnBoxDestroyed(GtkWindow* box, Tracked* tracked);
  void UpdatePresence();
  // A window that was over a box (the colour picker over the settings dialog) comes back once
  // that box has drawn again.
  void PresentOverItsParent(const std::shared_ptr<GRef<GtkWindow>>& over);

  GtkWindow* window_;
  std::function<void()> may_close_;
  WindowBoxes boxes_;
  std::list<Tracked> tracked_;
  WindowPresence window_presence_ = WindowPresence::kNotShown;
  std::unique_ptr<FirstFrame> window_frame_;  // while the window's first frame is awaited
  std::list<std::unique_ptr<FirstFrame>> overs_waiting_;  // PresentOverItsParent's
  guint close_source_ = 0;
  // Present is running: the box its own ask shows at once is its answer.
  bool presenting_ = false;
  GtkWindow* shown_now_ = nullptr;
};

// Shows the box over parent through the parent's gate when it has one, at once otherwise;
// returns the box when it shows now.
GtkWindow* PresentOver(GtkWindow* parent, BoxKind kind, const BoxGate::Make& make,
                       WindowBoxes::Action drop = {});

}  // namespace cobalune
