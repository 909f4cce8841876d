/*
 * Clicks by queueing XTest events on GDK's own X connection. The constructor looks up each
 * function it needs and, when a step fails, leaves the reason in unavailable_, which turns Click
 * into a no-op.
 */
#include "tests/integration/RealInput.h"

#include <dlfcn.h>

namespace cobalune::fixture {
namespace {

template <typename F>
F Find(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

RealInput::RealInput() {
  // The display must be open by now, so GTK has to be initialised first. Comparing the type's name
  // avoids GDK's X11 header.
  if (g_strcmp0(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkX11Display") != 0) {
    unavailable_ = "needs an X11 display";
    return;
  }
  xlib_ = dlopen("libX11.so.6", RTLD_NOW);
  xtest_ = dlopen("libXtst.so.6", RTLD_NOW);
  if (!xlib_ || !xtest_) {
    unavailable_ = "libX11 or libXtst is not installed";
    return;
  }
  // RTLD_DEFAULT searches what the process has already loaded, so these come from the GTK in use.
  get_xdisplay_ = Find<GetXDisplay>(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay");
  get_xid_ = Find<GetXid>(RTLD_DEFAULT, "gdk_x11_surface_get_xid");
  default_root_ = Find<DefaultRoot>(xlib_, "XDefaultRootWindow");
  translate_ = Find<Translate>(xlib_, "XTranslateCoordinates");
  flush_ = Find<Flush>(xlib_, "XFlush");
  raise_ = Find<Raise>(xlib_, "XRaiseWindow");
  fake_button_ = Find<FakeButton>(xtest_, "XTestFakeButtonEvent");
  fake_motion_ = Find<FakeMotion>(xtest_, "XTestFakeMotionEvent");
  if (!get_xdisplay_ || !get_xid_ || !default_root_ || !translate_ || !flush_ || !raise_ ||
      !fake_button_ || !fake_motion_)
    unavailable_ = "X11 functions not found";
}

RealInput::~RealInput() {
  if (xtest_) dlclose(xtest_);
  if (xlib_) dlclose(xlib_);
}

void RealInput::Click(GtkWindow* window, int x, int y, unsigned button) {
  if (!unavailable_.empty()) return;
  XDisplay* display = get_xdisplay_(gdk_display_get_default());
  const unsigned long surface = get_xid_(gtk_native_get_surface(GTK_NATIVE(window)));
  int root_x = 0, root_y = 0;
  unsigned long child = 0;
  // Requests of one connection are carried out in order: the raise comes before the click.
  raise_(display, surface);
  // XTest wants root coordinates: with the surface at 100, 50 on the root, a click at 10, 20 goes
  // to 110, 70.
  translate_(display, surface, default_root_(display), x, y, &root_x, &root_y, &child);
  fake_motion_(display, -1, root_x, root_y, 0);
  fake_button_(display, button, 1, 0);
  fake_button_(display, button, 0, 0);
  // Xlib buffers requests. This sends them but does not wait for their effect, so the caller still
  // has to run the main loop.
  flush_(display);
}

}  // namespace cobalune::fixture
