#include "FirstDocumentReveal.h"

namespace cobalune {
namespace {

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  gtk_widget_set_opacity(GTK_WIDGET(view), 1.0);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(OnLoadChanged), nullptr);
}

}  // namespace

void DrawFromFirstDocument(WebKitWebView* view) {
  // Opacity, not visibility: a hidden view would tell the page it is hidden and stop its drawing.
  gtk_widget_set_opacity(GTK_WIDGET(view), 0.0);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
}

}  // namespace cobalune
