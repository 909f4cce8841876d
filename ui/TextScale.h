// The desktop's text scale (GNOME's "Large Text": GtkSettings' gtk-xft-dpi over 96 dots per
// inch), and the window layouts that grow with it, so that larger text still fits.
#pragma once

#include <gtk/gtk.h>

namespace cobalune {

// 1.0 at 96 dots per inch, 1.25 for 120, ...; 1.0 when the desktop does not say.
double TextScale(GtkWidget* widget);

// Multiplies the fixed sizes of the layout under root by the factor: size requests, margins and
// the places of the children of fixed containers. For layouts of fixed classic sizes, called
// once after they are built; nothing changes at 1.0.
void ScaleLayout(GtkWidget* root, double factor);

}  // namespace cobalune
