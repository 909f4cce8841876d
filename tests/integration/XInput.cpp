#include "XInput.h"

// Before Xlib, whose macros (None, Bool) would break GoogleTest's names.
#include "Fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <gdk/x11/gdkx.h>

namespace cobalune::fixture {
namespace {

// The header keeps the connection as void* so that it needs no Xlib types; this turns it back.
Display* Xd(void* display) {
  return static_cast<Display*>(display);
}

// The window's title as UTF-8 (_NET_WM_NAME, as GTK sets it).
std::string TitleOf(Display* display, Window window) {
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length 1024 counts 32-bit units, so at most 4096 bytes are read. A window without the
  // property gives type None, which fails the type check and leaves the title empty.
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data && type == utf8 && format == 8)
    title.assign(reinterpret_cast<const char*>(data), count);
  // Freed outside the check, because Xlib can hand back a buffer even when its type or format was
  // not accepted.
  if (data) XFree(data);
  return title;
}

// The viewable top-level window with this title, topmost first; 0 when there is none.
Window FindTitled(Display* display, std::string_view title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = count; i-- > 0 && !found;) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable && TitleOf(display, children[i]) == title)
        found = children[i];
    }
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

std::optional<uint32_t> PixelOfWindow(std::string_view title, int x, int y) {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return std::nullopt;
  Display* display = gdk_x11_display_get_xdisplay(gdk);
  gdk_x11_display_error_trap_push(gdk);
  std::optional<uint32_t> pixel;
  XWindowAttributes attributes;
  if (const Window window = FindTitled(display, title);
      window && XGetWindowAttributes(display, window, &attributes)) {
    const int at_x = x < 0 ? attributes.width + x : x, at_y = y < 0 ? attributes.height + y : y;
    if (at_x >= 0 && at_y >= 0 && at_x < attributes.width && at_y < attributes.height)
      if (XImage* image = XGetImage(display, window, at_x, at_y, 1, 1, AllPlanes, ZPixmap)) {
        // A TrueColor visual of 24 or 32 bits: red, green and blue in the low three bytes.
        pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
      }
  }
  gdk_x11_display_error_trap_pop_ignored(gdk);
  return pixel;
}

XInput::XInput() {
  // Returning before display_ is set keeps it null, and the methods that test it then send
  // nothing.
  if (!HasOwnDisplay()) {
    unavailable_ =
        "X input needs a display of the test's own: run with --own-display (name the suite in "
        "tests/CMakeLists.txt)";
    return;
  }
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) {
    unavailable_ = "needs an X11 display";
    return;
  }
  display_ = gdk_x11_display_get_xdisplay(gdk);
  xtest_ = dlopen("libXtst.so.6", RTLD_NOW);
  if (xtest_) {
    fake_button_ = reinterpret_cast<FakeButton>(dlsym(xtest_, "XTestFakeButtonEvent"));
    fake_motion_ = reinterpret_cast<FakeMotion>(dlsym(xtest_, "XTestFakeMotionEvent"));
    fake_key_ = reinterpret_cast<FakeKey>(dlsym(xtest_, "XTestFakeKeyEvent"));
  }
  // A failed dlopen leaves all three pointers null, so this one check covers a missing library and
  // a missing symbol alike.
  if (!fake_button_ || !fake_motion_ || !fake_key_) unavailable_ = "libXtst.so.6 is not installed";
}

unsigned long XInput::WindowOf(GtkWindow* window) {
  // A window that is not realized has no surface yet, which gives 0.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_surface_get_xid(surface) : 0;
}

XInput::~XInput() {
  // Only the library is released: the display belongs to GDK.
  if (xtest_) dlclose(xtest_);
}

unsigned long XInput::FindWindow(std::string_view title) const {
  if (!display_) return 0;
  Display* display = Xd(display_);
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  const Window found = FindTitled(display, title);
  gdk_x11_display_error_trap_pop_ignored(gdk);
  return found;
}

int XInput::WidthOf(unsigned long window) const {
  if (!display_) return 0;
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  XWindowAttributes attributes;
  const int width = XGetWindowAttributes(Xd(display_), window, &attributes) ? attributes.width : 0;
  gdk_x11_display_error_trap_pop_ignored(gdk);
  return width;
}

void XInput::MoveTo(unsigned long window, int x, int y) const {
  if (!display_) return;
  Display* display = Xd(display_);
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  int root_x = 0, root_y = 0;
  Window child = 0;
  // XTest moves the pointer in root coordinates: with the window at (100, 50), the point (10, 5)
  // becomes (110, 55). Screen -1 is the one the pointer is on.
  if (XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                            &child))
    fake_motion_(display, -1, root_x, root_y, CurrentTime);
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

bool XInput::MoveInto(GtkWidget* widget, int x, int y) const {
  GtkRoot* root = gtk_widget_get_root(widget);
  if (!root || !GTK_IS_WINDOW(root)) return false;
  GtkEventController* motion = gtk_event_controller_motion_new();
  // Added before the pointer moves, so that the controller sees it enter.
  gtk_widget_add_controller(widget, motion);
  MoveTo(WindowOf(GTK_WINDOW(root)), x, y);
  const bool inside = RunUntil([&] {
    return gtk_event_controller_motion_contains_pointer(GTK_EVENT_CONTROLLER_MOTION(motion));
  });
  // The widget owns the controller, so removing it frees it; the result has been read by then.
  gtk_widget_remove_controller(widget, motion);
  return inside;
}

void XInput::Click(unsigned button) const {
  if (!display_) return;
  Display* display = Xd(display_);
  fake_button_(display, button, True, CurrentTime);
  fake_button_(display, button, False, CurrentTime);
  XSync(display, False);
}

void XInput::Key(unsigned keysym, bool shift, bool control) const {
  if (!display_) return;
  Display* display = Xd(display_);
  const unsigned shift_key = XKeysymToKeycode(display, XK_Shift_L);
  const unsigned control_key = XKeysymToKeycode(display, XK_Control_L);
  // A keycode stands for the physical key: XK_a and XK_A give the same one, so a capital letter
  // needs shift as well.
  const unsigned key = XKeysymToKeycode(display, keysym);
  // The modifiers go down before the key and come up after it, or the key's events would not carry
  // them.
  if (shift) fake_key_(display, shift_key, True, CurrentTime);
  if (control) fake_key_(display, control_key, True, CurrentTime);
  fake_key_(display, key, True, CurrentTime);
  fake_key_(display, key, False, CurrentTime);
  if (control) fake_key_(display, control_key, False, CurrentTime);
  if (shift) fake_key_(display, shift_key, False, CurrentTime);
  XSync(display, False);
}

void XInput::Focus(unsigned long window) const {
  if (!display_) return;
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  // The server refuses focus to a window that is not viewable; the trap swallows that error.
  XSetInputFocus(Xd(display_), window, RevertToParent, CurrentTime);
  XSync(Xd(display_), False);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

void XInput::RequestClose(unsigned long window) const {
  if (!display_) return;
  Display* display = Xd(display_);
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, and that
  // program decides whether to close.
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

}  // namespace cobalune::fixture
