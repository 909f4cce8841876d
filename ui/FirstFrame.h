// Tells, from the main loop, when a window has drawn its first frame since it was mapped: a
// compositor shows a window only once it has drawn into it, and a window made over one it does
// not show yet may never be shown itself (weston). Also told when the window is unmapped first,
// or when the bound, if any, has passed: the wait never holds anything for ever.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "GRef.h"

namespace cobalune {

class FirstFrame {
 public:
  // done runs once, with whether the window drew; it may destroy this object. bound_ms 0: no
  // bound.
  using Done = std::function<void(bool drawn)>;
  FirstFrame(GtkWindow* window, Done done, guint bound_ms = 0);
  ~FirstFrame();
  FirstFrame(const FirstFrame&) = delete;
  FirstFrame& operator=(const FirstFrame&) = delete;

 private:
  static void OnMap(FirstFrame* self);
  static void OnAfterPaint(GdkFrameClock*, FirstFrame* self);
  void Finish(bool drawn);
  void DisconnectClock();

  GRef<GtkWindow> window_;
  Done done_;
  bool drawn_ = false;
  GRef<GdkFrameClock> clock_;
  gulong paint_handler_ = 0;
  guint bound_ = 0;
  guint idle_ = 0;
};

}  // namespace cobalune
