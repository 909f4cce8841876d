#include "DesktopIdentity.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

namespace cobalune {
namespace {

#ifdef GDK_WINDOWING_WAYLAND
// The surface exists once the window maps; GTK may have named it after the program by then (a
// window made before the application, or no session bus), so the id is sent again.
void OnMap(GtkWidget* window, gpointer) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface && GDK_IS_WAYLAND_TOPLEVEL(surface))
    gdk_wayland_toplevel_set_application_id(GDK_TOPLEVEL(surface), kDesktopAppId);
}
#endif

}  // namespace

void NameForDesktop(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(OnMap), nullptr);
  g_signal_connect(window, "map", G_CALLBACK(OnMap), nullptr);
#else
  (void)window;
#endif
}

void JoinDesktopApplication(GtkWindow* window) {
  GApplication* application = g_application_get_default();
  // GTK takes windows only into a registered application.
  if (application && GTK_IS_APPLICATION(application) &&
      g_application_get_is_registered(application) && !gtk_window_get_application(window))
    gtk_window_set_application(window, GTK_APPLICATION(application));
  NameForDesktop(window);
}

}  // namespace cobalune
