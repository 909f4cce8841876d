// Mouse input through the X server, as a person gives it: the engine sees a real click (a user
// gesture), not one made by script. Xlib and XTest are looked up at run time, so the tests need
// neither their headers nor a link to them.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace cobalune::fixture {

class RealInput {
 public:
  RealInput();
  ~RealInput();
  RealInput(const RealInput&) = delete;
  RealInput& operator=(const RealInput&) = delete;

  // Empty when clicks can be sent; otherwise why not (for GTEST_SKIP).
  const std::string& Unavailable() const { return unavailable_; }
  // Presses and releases the button (1 left, 3 right) at x, y of the window's surface. The
  // window is raised first: tests running side by side share the display, and without a window
  // manager the last window mapped would take the click.
  void Click(GtkWindow* window, int x, int y, unsigned button = 1);

 private:
  using XDisplay = void;
  using GetXDisplay = XDisplay* (*)(GdkDisplay*);
  using GetXid = unsigned long (*)(GdkSurface*);
  using DefaultRoot = unsigned long (*)(XDisplay*);
  using Translate = int (*)(XDisplay*, unsigned long, unsigned long, int, int, int*, int*,
                            unsigned long*);
  using Flush = int (*)(XDisplay*);
  using Raise = int (*)(XDisplay*, unsigned long);
  using FakeButton = int (*)(XDisplay*, unsigned, int, unsigned long);
  using FakeMotion = int (*)(XDisplay*, int, int, int, unsigned long);

  std::string unavailable_;
  void* xlib_ = nullptr;
  void* xtest_ = nullptr;
  GetXDisplay get_xdisplay_ = nullptr;
  GetXid get_xid_ = nullptr;
  DefaultRoot default_root_ = nullptr;
  Translate translate_ = nullptr;
  Flush flush_ = nullptr;
  Raise raise_ = nullptr;
  FakeButton fake_button_ = nullptr;
  FakeMotion fake_motion_ = nullptr;
};

}  // namespace cobalune::fixture
