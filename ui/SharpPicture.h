// The program's pictures, sharp on every screen: on a screen of scale 2 and up (and with larger
// text, which shows them larger) they are drawn from the picture of twice the size kept beside
// each in the resources ("gear@2x.png"), at the size of the picture itself, so every scale shows
// them at the same size.
#pragma once

#include <gtk/gtk.h>

#include "GRef.h"

namespace cobalune {

// The picture `name` of the resources ("pictures/gear.png"; a JPEG is read by the program's own
// decoder) drawn `density` device pixels to a pixel: from the picture twice its size for 2 and
// up. Its size is that of the picture itself. Empty when the picture cannot be read.
GRef<GdkPaintable> SharpPicture(const char* name, double density);

// Shows the picture in a GtkImage or a GtkPicture, and again whenever the widget's scale or the
// desktop's text scale changes.
void ShowSharpPicture(GtkWidget* widget, const char* name);

}  // namespace cobalune
