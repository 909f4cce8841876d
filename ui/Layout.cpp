#include "Layout.h"

#include "DesktopAppearance.h"

namespace cobalune {

namespace {

constexpr char kDarkSheetKey[] = "cobalune-dark-sheet";
constexpr char kDarkShownKey[] = "cobalune-dark-sheet-shown";

// Lays the dark sheet over the light one while GTK draws with a dark theme, and takes it off
// again when it no longer does. Added after main.css at the same priority, it wins over it, and
// a widget's own provider (the title colour's swatch) still wins over both.
void FollowDarkTheme(GtkSettings* settings) {
  auto* dark = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(settings), kDarkSheetKey));
  char* name = nullptr;
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &prefer_dark,
               nullptr);
  const GCharPtr theme(name);
  // GTK reads GTK_THEME whenever it loads the theme, and so does this.
  const char* user_theme = g_getenv("GTK_THEME");
  const bool is_dark =
      ThemeIsDark(user_theme ? user_theme : "", theme ? theme.get() : "", prefer_dark);
  const bool shown = g_object_get_data(G_OBJECT(settings), kDarkShownKey) != nullptr;
  if (is_dark == shown) return;
  GdkDisplay* display = gdk_display_get_default();
  if (is_dark)
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(dark),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  else
    gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(dark));
  g_object_set_data(G_OBJECT(settings), kDarkShownKey, GINT_TO_POINTER(is_dark));
}

void UseStyleSheetOnce() {
  static bool applied = false;
  if (applied) return;
  applied = true;
  auto provider = GRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_resource(provider.get(), ResourcePath("main.css").c_str());
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The dark sheet lives as long as the settings that tell when it applies.
  GtkSettings* settings = gtk_settings_get_for_display(gdk_display_get_default());
  auto dark = GRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_resource(dark.get(), ResourcePath("main-dark.css").c_str());
  g_object_set_data_full(G_OBJECT(settings), kDarkSheetKey, dark.release(), g_object_unref);
  for (const char* signal : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"})
    g_signal_connect(settings, signal, G_CALLBACK(+[](GtkSettings* settings, GParamSpec*) {
                       FollowDarkTheme(settings);
                     }),
                     nullptr);
  FollowDarkTheme(settings);
}

}  // namespace

std::string ResourcePath(const char* name) {
  return std::string("/com/cobalune/Launcher/") + name;
}

bool IsToplevel(GtkWindow* window) {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
    // The list model hands over a new reference for each item; adopting it releases it again every
    // turn.
    auto item = GRef<GObject>::Adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (item.get() == G_OBJECT(window)) return true;
  }
  return false;
}

GRef<GtkBuilder> LoadLayout(const char* name,
                            std::initializer_list<std::pair<const char*, GCallback>> handlers) {
  UseStyleSheetOnce();
  auto scope = GRef<GtkBuilderScope>::Adopt(gtk_builder_cscope_new());
  for (const auto& [handler, callback] : handlers)
    gtk_builder_cscope_add_callback_symbol(GTK_BUILDER_CSCOPE(scope.get()), handler, callback);
  auto builder = GRef<GtkBuilder>::Adopt(gtk_builder_new());
  gtk_builder_set_scope(builder.get(), scope.get());
  GError* error = nullptr;
  // g_error aborts the program, so a builder whose layout failed is never returned.
  if (!gtk_builder_add_from_resource(builder.get(), ResourcePath(name).c_str(), &error))
    g_error("%s: %s", name, error->message);
  return builder;
}

}  // namespace cobalune
