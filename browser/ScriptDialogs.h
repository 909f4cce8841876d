// The page's script dialogs (alert, confirm, prompt) as the engine shows them over the view:
// when one opens and when it is gone, and a way to take it away with the page it belongs to.
#pragma once

#include <webkit/webkit.h>

#include <functional>

namespace cobalune {

class ScriptDialogs {
 public:
  // open: true as a dialog opens, false once it is gone. The view must outlive this object.
  ScriptDialogs(WebKitWebView* view, std::function<void(bool open)> changed);
  ~ScriptDialogs();
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

  // Takes the open dialog away (its page is gone or replaced); the page's script gets the
  // dialog's cancel.
  void Dismiss();

 private:
  static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                 ScriptDialogs* self);
  static gboolean FindWidget(gpointer self);
  static void OnWidgetGone(gpointer self, GObject* widget);

  WebKitWebView* view_;
  std::function<void(bool)> changed_;
  GtkWidget* widget_ = nullptr;  // the engine's dialog over the view, weakly held
  guint find_ = 0;
  bool open_ = false;
};

}  // namespace cobalune
