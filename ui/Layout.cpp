/*
 * Turns layouts in the program's resources into GtkBuilder objects. LoadLayout first applies the
 * style sheet, then fills a scope with the handlers, and only then parses the layout, because the
 * builder looks up handler names through its scope while parsing. IsToplevel stands apart and
 * searches GTK's own list of windows.
 */
#include "Layout.h"

namespace cobalune {

namespace {

void UseStyleSheetOnce() {
  static bool applied = false;
  if (applied) return;
  applied = true;
  auto provider = GRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_resource(provider.get(), ResourcePath("main.css").c_str());
  // Needs an open display, so GTK must be initialised before the first LoadLayout.
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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
