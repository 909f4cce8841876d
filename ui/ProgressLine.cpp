#include "ProgressLine.h"

namespace cobalune {
namespace {

constexpr char kLineClass[] = "cobalune-progress-line";
constexpr char kTimerKey[] = "cobalune-progress-line-timer";

WebKitWebView* ViewUnder(GtkWidget* line) {
  return WEBKIT_WEB_VIEW(gtk_overlay_get_child(GTK_OVERLAY(gtk_widget_get_parent(line))));
}

void RemoveTimer(gpointer source) {
  g_source_remove(GPOINTER_TO_UINT(source));
}

gboolean ShowLine(gpointer data) {
  auto* line = GTK_WIDGET(data);
  // The timer ends with this call: taken from the line without removing it.
  g_object_steal_data(G_OBJECT(line), kTimerKey);
  WebKitWebView* view = ViewUnder(line);
  if (webkit_web_view_is_loading(view)) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(line),
                                  webkit_web_view_get_estimated_load_progress(view));
    gtk_widget_set_visible(line, TRUE);
  }
  return G_SOURCE_REMOVE;
}

void ShowProgress(WebKitWebView* view, GParamSpec*, GtkProgressBar* line) {
  GtkWidget* widget = GTK_WIDGET(line);
  if (!webkit_web_view_is_loading(view)) {
    g_object_set_data(G_OBJECT(line), kTimerKey, nullptr);
    gtk_widget_set_visible(widget, FALSE);
    return;
  }
  if (gtk_widget_get_visible(widget)) {
    gtk_progress_bar_set_fraction(line, webkit_web_view_get_estimated_load_progress(view));
    return;
  }
  if (g_object_get_data(G_OBJECT(line), kTimerKey)) return;
  const guint timer = g_timeout_add(static_cast<guint>(kProgressLineDelay.count()), ShowLine, line);
  g_object_set_data_full(G_OBJECT(line), kTimerKey, GUINT_TO_POINTER(timer), RemoveTimer);
}

}  // namespace

GtkWidget* PageWithProgressLine(WebKitWebView* view) {
  GtkWidget* page = gtk_overlay_new();
  gtk_widget_set_hexpand(page, TRUE);
  gtk_widget_set_vexpand(page, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(page), GTK_WIDGET(view));

  GtkWidget* line = gtk_progress_bar_new();
  gtk_widget_add_css_class(line, kLineClass);
  gtk_widget_set_valign(line, GTK_ALIGN_START);
  gtk_widget_set_can_target(line, FALSE);  // clicks reach the page below
  // The handler runs only when a property changes, so the bar has to start hidden.
  gtk_widget_set_visible(line, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(page), line);

  // Both connections are tied to the bar: they end when it is finalized, so the handler can't get
  // a dangling pointer.
  g_signal_connect_object(view, "notify::is-loading", G_CALLBACK(ShowProgress), line,
                          GConnectFlags(0));
  g_signal_connect_object(view, "notify::estimated-load-progress", G_CALLBACK(ShowProgress), line,
                          GConnectFlags(0));
  return page;
}

}  // namespace cobalune
