// Input through the X server, as a person gives it: the pointer moved and a button clicked
// where the X server says, and a window asked to close as a window manager asks. Only on a
// display of the test's own (--own-display, see Fixture.h): on a shared one the
// click may land in another test's window. Uses GDK's connection, with its error traps, so
// a window that went away meanwhile is no fault; XTest is looked up at run time.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cobalune::fixture {

class XInput {
 public:
  XInput();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // Why input cannot be given here; empty when it can.
  const std::string& Unavailable() const { return unavailable_; }

  // The X window of one of this process's windows.
  static unsigned long WindowOf(GtkWindow* window);
  // The viewable top-level window with this title (any program's), 0 when there is none.
  unsigned long FindWindow(std::string_view title) const;
  // The window's width, 0 when it is gone.
  int WidthOf(unsigned long window) const;
  // Moves the pointer to (x, y) of the window; returns once the X server has moved it.
  void MoveTo(unsigned long window, int x, int y) const;
  // Moves the pointer to (x, y) of the widget's window and waits until the widget has seen it
  // come in: a click before that may reach nothing. False when it never did.
  bool MoveInto(GtkWidget* widget, int x, int y) const;
  // Presses and releases a mouse button where the pointer is; returns once the X server has
  // sent both events on.
  void Click(unsigned button) const;
  // Presses and releases a key (an X keysym such as XK_Tab), with Shift and Control held when
  // asked; returns once the X server has sent the events on.
  void Key(unsigned keysym, bool shift = false, bool control = false) const;
  // Gives the window the keyboard focus, as a window manager does when it is clicked; returns
  // once the X server has done so.
  void Focus(unsigned long window) const;
  // Asks the window to close, as a window manager does when its close button is clicked.
  void RequestClose(unsigned long window) const;

 private:
  using FakeButton = int (*)(void*, unsigned, int, unsigned long);
  using FakeMotion = int (*)(void*, int, int, int, unsigned long);
  using FakeKey = int (*)(void*, unsigned, int, unsigned long);

  std::string unavailable_;
  void* display_ = nullptr;  // GDK's Display
  void* xtest_ = nullptr;
  FakeButton fake_button_ = nullptr;
  FakeMotion fake_motion_ = nullptr;
  FakeKey fake_key_ = nullptr;
};

// A pixel of the viewable top-level window with this title (any program's) as 0xRRGGBB, read
// from the X server; a negative x or y counts from the right or bottom edge. nullopt when there
// is no such window or the display is not X. Only reads, so any display will do.
std::optional<uint32_t> PixelOfWindow(std::string_view title, int x, int y);

}  // namespace cobalune::fixture
