/*
 * Lays a progress bar over a web view, where two property signals of the view run one handler that
 * reads the load state afresh, so their order doesn't matter.
 */
#include "ProgressLine.h"

namespace cobalune {
namespace {

constexpr char kLineClass[] = "cobalune-progress-line";

void ShowProgress(WebKitWebView* view, GParamSpec*, GtkProgressBar* line) {
  // Shown from the start of a load until it completes or fails.
  const bool loading = webkit_web_view_is_loading(view);
  if (loading)
    gtk_progress_bar_set_fraction(line, webkit_web_view_get_estimated_load_progress(view));
  gtk_widget_set_visible(GTK_WIDGET(line), loading);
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
