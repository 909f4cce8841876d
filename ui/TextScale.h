// The desktop's text scale (GNOME's "Large Text": GtkSettings' gtk-xft-dpi over 96 dots per
// inch), and the window layouts that grow with it, so that larger text still fits.
#pragma once

#include <gtk/gtk.h>

#include "GRef.h"

namespace cobalune {

// 1.0 at 96 dots per inch, 1.25 for 120, ...; 1.0 when the desktop does not say.
double TextScale(GtkWidget* widget);

// Sets the fixed sizes of the layout under root to the factor times their base sizes: size
// requests, margins and the places of the children of fixed containers. The base sizes are the
// layout's as the first call for root found it (for layouts of fixed classic sizes: as built),
// so scaling again never compounds and 1.0 gives the built sizes back; widgets added under root
// after that first call keep the sizes they are given.
void ScaleLayout(GtkWidget* root, double factor);

// Lays the layout under root out at the window's text scale now, and again each time the
// desktop's text scale changes, for as long as it lives. A resizable window takes the layout's
// new size, smaller as well as larger, unless it is maximized or full screen; a layout that
// would be larger than the screen's work area is given the largest size that fits, and its
// parts that grow (the login page) give up the room.
class TextScaleFollower {
 public:
  TextScaleFollower(GtkWidget* window, GtkWidget* root);
  ~TextScaleFollower();
  TextScaleFollower(const TextScaleFollower&) = delete;
  TextScaleFollower& operator=(const TextScaleFollower&) = delete;

 private:
  static void OnDpiChanged(GtkSettings* settings, GParamSpec*, TextScaleFollower* self);
  void Apply();
  // Keeps the layout within the work area and gives the window its size.
  void FitWindow();

  GRef<GtkWidget> window_;
  GRef<GtkWidget> root_;
  GRef<GtkSettings> settings_;  // the window's display's
};

}  // namespace cobalune
