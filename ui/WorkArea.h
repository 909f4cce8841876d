// The part of the screen a window may take up.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace cobalune {

// The work area of the monitor the window is on (on X, the monitor less the desktop's panels and
// docks), or of the display's first monitor before the window is shown; nullopt when the display
// names no monitor.
std::optional<GdkRectangle> WorkArea(GtkWidget* window);

}  // namespace cobalune
