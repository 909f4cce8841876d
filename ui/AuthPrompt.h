// The password prompt: a dialog modal to the login window asking for the user name and password
// a server (401) or a proxy (407) wants. It knows nothing of the engine: it gets the question and
// hands back the answer.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "AuthQuestion.h"
#include "GRef.h"

namespace cobalune {

class AuthPrompt {
 public:
  using Done = std::function<void(AuthAnswer)>;

  // Builds the dialog from auth.ui, modal over parent (which may be null), and shows it with the
  // focus in the user name, or in the password when it asks again with the user name filled in.
  // done runs exactly once, from the main loop after the dialog has gone out of sight, unless
  // Close() comes first: with the credentials for 确定 and Enter, cancelled for 取消, Escape, the
  // window's close button, or when GTK destroys the dialog with its parent. done may destroy the
  // prompt.
  AuthPrompt(GtkWindow* parent, const AuthQuestion& question, Done done);
  // As Close().
  ~AuthPrompt();
  AuthPrompt(const AuthPrompt&) = delete;
  AuthPrompt& operator=(const AuthPrompt&) = delete;

  // Takes the dialog away without calling done, for a question that ended otherwise (the load
  // went, the engine cancelled it). The password typed so far is cleared.
  void Close();

  GtkWindow* Window() const { return window_.get(); }
  // A widget of the layout by its id ("edUser", "edPassword", "chkRemember", "btnOk", ...).
  GtkWidget* Control(const char* id) const;
  // The dialog shows and has not been answered or closed.
  bool Asking() const { return !finished_; }

  // Events.
  void btnOkClick();
  void btnCancelClick();

 private:
  static AuthPrompt* From(gpointer widget);
  static void OnOkClicked(GtkButton* button, gpointer);
  static void OnCancelClicked(GtkButton* button, gpointer);
  static gboolean OnCloseRequest(GtkWindow* window, AuthPrompt* self);
  static gboolean OnKeyPressed(GtkEventControllerKey* keys, guint key, guint code,
                               GdkModifierType state, AuthPrompt* self);
  static void OnUnrealize(GtkWindow* window, AuthPrompt* self);

  // Ends the question with the answer: hides the dialog, clears the password field and hands the
  // answer to done from the main loop.
  void Finish(AuthAnswer answer);
  void ClearPassword();

  GRef<GtkBuilder> builder_;
  GRef<GtkWindow> window_;
  GRef<GtkEventController> keys_;
  bool can_save_ = false;
  bool finished_ = false;
  bool destroyed_ = false;  // GTK destroyed the dialog (with its parent)
  guint done_source_ = 0;
  AuthAnswer answer_;  // held only until done runs
  Done done_;
};

}  // namespace cobalune
