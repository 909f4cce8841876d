// A thin line along the top edge of the page that shows the engine's load progress while a
// document loads, so a slow channel never looks like a dead window. It appears only once a load
// has gone on for kProgressLineDelay: a load over sooner shows none, so a fast page does not
// flicker and the window draws nothing of its own while the engine puts the page on the screen
// (each step of the line was a frame of the window's, and the page's first picture waited for
// the next one). Hidden when no load is in progress; it draws nothing and ticks no clock then.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>

namespace cobalune {

inline constexpr std::chrono::milliseconds kProgressLineDelay{250};

// The view with the line laid over its top edge, to be placed where the view would be.
GtkWidget* PageWithProgressLine(WebKitWebView* view);

}  // namespace cobalune
