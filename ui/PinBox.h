// The box that asks for a secret: a token's PIN for the certificate chosen ("输入 PIN"), or the
// password of a certificate file the user adds. A dialog modal to its parent; it knows nothing
// of the engine: it gets its words and hands back what was typed.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "GRef.h"
#include "SecretText.h"

namespace cobalune {

class PinBox {
 public:
  struct Words {
    std::string title;  // the window's
    std::string asker;  // what the secret is for
    std::string field;  // the field's label: "PIN", "密码"
    std::string wrong;  // shown when the last one was refused
    bool refused = false;
    bool final_try = false;  // "最后一次尝试，再输错此证书将被锁定", before the user types
  };
  // confirmed: 确定 or Enter, with what was typed; else 取消, Escape, the close button, or GTK
  // destroying the dialog with its parent.
  using Done = std::function<void(bool confirmed, SecretText secret)>;

  // Shows the box over parent (which may be null) with the focus in the field, which starts
  // empty. done runs exactly once, from the main loop after the box has gone out of sight, unless
  // Close() comes first; done may destroy the box.
  PinBox(GtkWindow* parent, const Words& words, Done done);
  // As Close().
  ~PinBox();
  PinBox(const PinBox&) = delete;
  PinBox& operator=(const PinBox&) = delete;

  // Takes the box away without calling done; what was typed is cleared.
  void Close();

  GtkWindow* Window() const { return window_.get(); }
  // A widget of the layout by its id ("lblAsker", "lblWrong", "lblFinal", "edSecret", ...).
  GtkWidget* Control(const char* id) const;
  bool Asking() const { return !finished_; }

  void btnOkClick();
  void btnCancelClick();

 private:
  static PinBox* From(gpointer widget);
  static void OnOkClicked(GtkButton* button, gpointer);
  static void OnCancelClicked(GtkButton* button, gpointer);
  static gboolean OnCloseRequest(GtkWindow* window, PinBox* self);
  static gboolean OnKeyPressed(GtkEventControllerKey* keys, guint key, guint code,
                               GdkModifierType state, PinBox* self);
  static void OnUnrealize(GtkWindow* window, PinBox* self);

  void Finish(bool confirmed);
  void ClearSecret();

  GRef<GtkBuilder> builder_;
  GRef<GtkWindow> window_;
  GRef<GtkEventController> keys_;
  bool finished_ = false;
  bool destroyed_ = false;
  guint done_source_ = 0;
  bool confirmed_ = false;
  SecretText secret_;  // held only until done runs
  Done done_;
};

}  // namespace cobalune
