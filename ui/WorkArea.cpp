#include "WorkArea.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include "GRef.h"

namespace cobalune {

std::optional<GdkRectangle> WorkArea(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GRef<GdkMonitor> monitor;
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window)))
    monitor = GRef<GdkMonitor>::Ref(gdk_display_get_monitor_at_surface(display, surface));
  if (!monitor)
    monitor = GRef<GdkMonitor>::Adopt(
        static_cast<GdkMonitor*>(g_list_model_get_item(gdk_display_get_monitors(display), 0)));
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_MONITOR(monitor.get())) {
    gdk_x11_monitor_get_workarea(monitor.get(), &area);
    return area;
  }
#endif
  // Other displays do not tell where the desktop's panels are: the whole monitor.
  gdk_monitor_get_geometry(monitor.get(), &area);
  return area;
}

}  // namespace cobalune
