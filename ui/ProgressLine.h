// A thin line along the top edge of the page that shows the engine's load progress while a
// document loads, so a slow channel never looks like a dead window. Hidden when no load is in
// progress; it draws nothing and ticks no clock then.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace cobalune {

// The view with the line laid over its top edge, to be placed where the view would be.
GtkWidget* PageWithProgressLine(WebKitWebView* view);

}  // namespace cobalune
