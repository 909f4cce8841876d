#include "TextScale.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "WorkArea.h"

namespace cobalune {

namespace {

constexpr char kBaseKey[] = "cobalune-base-layout";

// A widget's fixed sizes as built, before any scaling.
struct BaseLayout {
  int width = -1, height = -1;
  int margin_start = 0, margin_end = 0, margin_top = 0, margin_bottom = 0;
  bool placed = false;  // a child of a fixed container, at x, y
  float x = 0, y = 0;
};

// Zero and negative values pass through, so a size request of -1, meaning unset, stays unset. 75
// pixels at 1.25 give 93.75, rounded to 94.
int Scaled(int pixels, double factor) {
  return pixels > 0 ? static_cast<int>(std::lround(pixels * factor)) : pixels;
}

BaseLayout* KnownBase(GtkWidget* widget) {
  return static_cast<BaseLayout*>(g_object_get_data(G_OBJECT(widget), kBaseKey));
}

// Takes the widget's sizes as its base.
const BaseLayout& RecordBase(GtkWidget* widget) {
  auto* base = new BaseLayout;
  gtk_widget_get_size_request(widget, &base->width, &base->height);
  base->margin_start = gtk_widget_get_margin_start(widget);
  base->margin_end = gtk_widget_get_margin_end(widget);
  base->margin_top = gtk_widget_get_margin_top(widget);
  base->margin_bottom = gtk_widget_get_margin_bottom(widget);
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent && GTK_IS_FIXED(parent)) {
    base->placed = true;
    // Without a transform the place stays at 0, 0.
    if (GskTransform* place = gtk_fixed_get_child_transform(GTK_FIXED(parent), widget))
      gsk_transform_to_translate(place, &base->x, &base->y);
  }
  // The widget owns the record from here on and deletes it when finalized, so the returned
  // reference lasts no longer than that.
  g_object_set_data_full(G_OBJECT(widget), kBaseKey, base,
                         [](gpointer data) { delete static_cast<BaseLayout*>(data); });
  return *base;
}

void Scale(GtkWidget* widget, double factor, bool first) {
  // A popup (the channel list's) is sized by the control it drops from.
  if (GTK_IS_POPOVER(widget)) return;
  // Recording has to come before the setters below, or scaled sizes would become the base. On
  // later passes a widget without a record is left alone, but its children are still visited.
  if (const BaseLayout* base = first ? &RecordBase(widget) : KnownBase(widget)) {
    gtk_widget_set_size_request(widget, Scaled(base->width, factor), Scaled(base->height, factor));
    gtk_widget_set_margin_start(widget, Scaled(base->margin_start, factor));
    gtk_widget_set_margin_end(widget, Scaled(base->margin_end, factor));
    gtk_widget_set_margin_top(widget, Scaled(base->margin_top, factor));
    gtk_widget_set_margin_bottom(widget, Scaled(base->margin_bottom, factor));
    if (base->placed)
      gtk_fixed_move(GTK_FIXED(gtk_widget_get_parent(widget)), widget, std::round(base->x * factor),
                     std::round(base->y * factor));
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    Scale(child, factor, first);
}

}  // namespace

double TextScale(GtkWidget* widget) {
  int dpi = 0;
  g_object_get(gtk_widget_get_settings(widget), "gtk-xft-dpi", &dpi, nullptr);
  // The setting counts 1024ths of a dot per inch: 122880 / 98304 gives 1.25.
  return dpi > 0 ? dpi / (96.0 * 1024.0) : 1.0;
}

void ScaleLayout(GtkWidget* root, double factor) {
  // The first call takes the layout as it is as its base; widgets added later keep their sizes.
  Scale(root, factor, KnownBase(root) == nullptr);
}

TextScaleFollower::TextScaleFollower(GtkWidget* window, GtkWidget* root)
    : window_(GRef<GtkWidget>::Ref(window)),
      root_(GRef<GtkWidget>::Ref(root)),
      settings_(GRef<GtkSettings>::Ref(gtk_widget_get_settings(window))) {
  Apply();
  g_signal_connect(settings_.get(), "notify::gtk-xft-dpi", G_CALLBACK(OnDpiChanged), this);
  // Shown, the window is on its own monitor, and what it draws around the layout is known.
  g_signal_connect_swapped(window_.get(), "map",
                           G_CALLBACK(+[](TextScaleFollower* self) { self->Apply(); }), this);
}

TextScaleFollower::~TextScaleFollower() {
  g_signal_handlers_disconnect_by_data(settings_.get(), this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
}

void TextScaleFollower::OnDpiChanged(GtkSettings*, GParamSpec*, TextScaleFollower* self) {
  self->Apply();
}

void TextScaleFollower::Apply() {
  ScaleLayout(root_.get(), TextScale(window_.get()));
  FitWindow();
}

void TextScaleFollower::FitWindow() {
  GtkWidget* root = root_.get();
  GtkWindow* window = GTK_WINDOW(window_.get());
  // The size the layout asks for at this scale, as ScaleLayout has just set it from the base.
  int width = 0, height = 0;
  gtk_widget_get_size_request(root, &width, &height);
  if (width <= 0 || height <= 0) return;  // no fixed size: the window sizes itself
  // What the window draws around the layout (a title bar of its own), once it is shown.
  int around_width = 0, around_height = 0;
  if (gtk_widget_get_mapped(window_.get())) {
    around_width = std::max(0, gtk_widget_get_width(window_.get()) - gtk_widget_get_width(root));
    around_height = std::max(0, gtk_widget_get_height(window_.get()) - gtk_widget_get_height(root));
  }
  if (const std::optional<GdkRectangle> area = WorkArea(window_.get())) {
    width = std::min(width, area->width - around_width);
    height = std::min(height, area->height - around_height);
    gtk_widget_set_size_request(root, width, height);
  }
  // A window the user can size takes the layout's size; one that cannot sizes itself.
  if (gtk_window_get_resizable(window) && !gtk_window_is_maximized(window) &&
      !gtk_window_is_fullscreen(window))
    gtk_window_set_default_size(window, width + around_width, height + around_height);
}

}  // namespace cobalune
