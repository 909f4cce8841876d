#include "TextScale.h"

#include <cmath>

namespace cobalune {

namespace {

int Scaled(int pixels, double factor) {
  return pixels > 0 ? static_cast<int>(std::lround(pixels * factor)) : pixels;
}

}  // namespace

double TextScale(GtkWidget* widget) {
  int dpi = 0;
  g_object_get(gtk_widget_get_settings(widget), "gtk-xft-dpi", &dpi, nullptr);
  return dpi > 0 ? dpi / (96.0 * 1024.0) : 1.0;
}

void ScaleLayout(GtkWidget* root, double factor) {
  if (std::abs(factor - 1.0) < 0.01) return;
  int width = 0, height = 0;
  gtk_widget_get_size_request(root, &width, &height);
  gtk_widget_set_size_request(root, Scaled(width, factor), Scaled(height, factor));
  gtk_widget_set_margin_start(root, Scaled(gtk_widget_get_margin_start(root), factor));
  gtk_widget_set_margin_end(root, Scaled(gtk_widget_get_margin_end(root), factor));
  gtk_widget_set_margin_top(root, Scaled(gtk_widget_get_margin_top(root), factor));
  gtk_widget_set_margin_bottom(root, Scaled(gtk_widget_get_margin_bottom(root), factor));
  for (GtkWidget* child = gtk_widget_get_first_child(root); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_FIXED(root)) {
      float x = 0, y = 0;
      if (GskTransform* place = gtk_fixed_get_child_transform(GTK_FIXED(root), child))
        gsk_transform_to_translate(place, &x, &y);
      gtk_fixed_move(GTK_FIXED(root), child, std::round(x * factor), std::round(y * factor));
    }
    ScaleLayout(child, factor);
  }
}

}  // namespace cobalune
