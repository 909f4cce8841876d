// The floor: the smallest GTK 4 + WebKitGTK 6.0 program that opens a window with a web view and
// loads the URL it is given. The launcher's start-up is measured against it.
//   cobalune-bench-floor URL
// The window's client area is the launcher's page area (836 x 482), so both paint the same
// number of pixels. Like the launcher, it keeps its website data in the default persistent
// network session (XDG_DATA_HOME/XDG_CACHE_HOME), so a second run is a warm start.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "Usage: %s URL\n", argv[0]);
    return 2;
  }
  g_set_prgname("cobalune-bench-floor");
  gtk_init();

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 836, 482);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_window_present(GTK_WINDOW(window));

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
