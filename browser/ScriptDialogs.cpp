#include "ScriptDialogs.h"

#include <utility>

namespace cobalune {

ScriptDialogs::ScriptDialogs(WebKitWebView* view, std::function<void(bool open)> changed)
    : view_(view), changed_(std::move(changed)) {
  g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
}

ScriptDialogs::~ScriptDialogs() {
  if (find_) g_source_remove(find_);
  if (widget_) g_object_weak_unref(G_OBJECT(widget_), OnWidgetGone, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean ScriptDialogs::OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, ScriptDialogs* self) {
  self->open_ = true;
  // The engine puts its dialog over the view once this handler has run.
  if (!self->find_) self->find_ = g_idle_add(FindWidget, self);
  self->changed_(true);
  return FALSE;  // the engine shows it
}

gboolean ScriptDialogs::FindWidget(gpointer data) {
  auto* self = static_cast<ScriptDialogs*>(data);
  self->find_ = 0;
  if (self->widget_ || !self->open_) return G_SOURCE_REMOVE;
  // The view's own children are its page and, while one is open, the dialog.
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(self->view_)); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (g_str_has_suffix(G_OBJECT_TYPE_NAME(child), "ScriptDialogImpl")) {
      self->widget_ = child;
      g_object_weak_ref(G_OBJECT(child), OnWidgetGone, self);
      return G_SOURCE_REMOVE;
    }
  }
  // Already answered, or shown some other way: it is gone as far as anyone can tell.
  self->open_ = false;
  self->changed_(false);
  return G_SOURCE_REMOVE;
}

void ScriptDialogs::OnWidgetGone(gpointer data, GObject*) {
  auto* self = static_cast<ScriptDialogs*>(data);
  self->widget_ = nullptr;
  self->open_ = false;
  self->changed_(false);
}

void ScriptDialogs::Dismiss() {
  if (widget_) gtk_widget_unparent(widget_);
}

}  // namespace cobalune
