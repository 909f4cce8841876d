// A short tooltip shown on one line. GTK's own tooltip wraps its text into a few characters a
// line when the text has no spaces to break at (Chinese): "自定义设置" came out on three lines.
#pragma once

#include <gtk/gtk.h>

namespace cobalune {

// From now on the widget's tooltip text shows on one line, which the desktop keeps on the
// screen; a text too wide for the screen wraps at the screen's width.
void ShowTooltipOnOneLine(GtkWidget* widget);

}  // namespace cobalune
