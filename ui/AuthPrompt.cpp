#include "AuthPrompt.h"

#include "AuthWords.h"
#include "BoxKeys.h"
#include "Layout.h"
#include "TextScale.h"

namespace cobalune {

namespace {

constexpr char kSelfKey[] = "cobalune-auth-prompt";

}  // namespace

AuthPrompt::AuthPrompt(GtkWindow* parent, const AuthQuestion& question, Done done)
    : can_save_(question.can_save), done_(std::move(done)) {
  builder_ = LoadLayout("auth.ui", {{"btnOkClick", G_CALLBACK(OnOkClicked)},
                                    {"btnCancelClick", G_CALLBACK(OnCancelClicked)}});
  window_ = GRef<GtkWindow>::Ref(GTK_WINDOW(Control("dlgAuth")));
  g_object_set_data(G_OBJECT(window_.get()), kSelfKey, this);
  g_signal_connect(window_.get(), "close-request", G_CALLBACK(OnCloseRequest), this);
  g_signal_connect(window_.get(), "unrealize", G_CALLBACK(OnUnrealize), this);
  // Escape cancels and Enter confirms wherever the focus is, a button's own Enter aside.
  keys_ = GRef<GtkEventController>::Adopt(gtk_event_controller_key_new());
  g_signal_connect(keys_.get(), "key-pressed", G_CALLBACK(OnKeyPressed), this);
  gtk_widget_add_controller(GTK_WIDGET(window_.get()),
                            GRef<GtkEventController>::Ref(keys_.get()).release());
  if (parent) gtk_window_set_transient_for(window_.get(), parent);
  ScaleLayout(Control("clientArea"), TextScale(GTK_WIDGET(window_.get())));

  // The server's words are set as plain text, never as markup.
  gtk_label_set_text(GTK_LABEL(Control("lblAsker")), AskerLine(question).c_str());
  const std::string realm = RealmLine(question);
  gtk_label_set_text(GTK_LABEL(Control("lblRealm")), realm.c_str());
  gtk_widget_set_visible(Control("lblRealm"), !realm.empty());
  gtk_widget_set_visible(Control("lblWrong"), question.retry);
  gtk_widget_set_visible(Control("chkRemember"), question.can_save);

  GtkEditable* user = GTK_EDITABLE(Control("edUser"));
  const std::string proposed_user = ShownText(question.proposed_user, 256);
  gtk_editable_set_text(user, proposed_user.c_str());
  // A kept password was just refused when the engine asks again: it is not offered twice.
  if (!question.retry && !question.proposed_password.empty()) {
    gtk_editable_set_text(GTK_EDITABLE(Control("edPassword")), question.proposed_password.c_str());
    gtk_check_button_set_active(GTK_CHECK_BUTTON(Control("chkRemember")), question.can_save);
  }

  // Asked again after a wrong password, the user name stands: only the password is to retype.
  const bool retype_password = question.retry && !proposed_user.empty();
  gtk_window_set_focus(window_.get(), Control(retype_password ? "edPassword" : "edUser"));
  gtk_window_present(window_.get());
}

AuthPrompt::~AuthPrompt() {
  Close();
  g_object_set_data(G_OBJECT(window_.get()), kSelfKey, nullptr);
  g_signal_handlers_disconnect_by_data(keys_.get(), this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  if (!destroyed_) gtk_window_destroy(window_.get());
}

void AuthPrompt::Close() {
  if (done_source_) g_source_remove(done_source_);
  done_source_ = 0;
  done_ = nullptr;
  answer_ = AuthAnswer();
  finished_ = true;
  ClearPassword();
  if (!destroyed_) gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
}

GtkWidget* AuthPrompt::Control(const char* id) const {
  return GTK_WIDGET(gtk_builder_get_object(builder_.get(), id));
}

void AuthPrompt::btnOkClick() {
  GtkEditable* password = GTK_EDITABLE(Control("edPassword"));
  const bool remember =
      can_save_ && gtk_check_button_get_active(GTK_CHECK_BUTTON(Control("chkRemember")));
  Finish(AuthAnswer::Confirmed(gtk_editable_get_text(GTK_EDITABLE(Control("edUser"))),
                               SecretText(gtk_editable_get_text(password)), remember));
}

void AuthPrompt::btnCancelClick() {
  Finish(AuthAnswer::Cancelled());
}

void AuthPrompt::Finish(AuthAnswer answer) {
  if (finished_) return;
  finished_ = true;
  answer_ = std::move(answer);
  ClearPassword();
  if (!destroyed_) gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
  // done may destroy the prompt, so it runs outside the dialog's own events.
  done_source_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<AuthPrompt*>(data);
        self->done_source_ = 0;
        Done done = std::move(self->done_);
        self->done_ = nullptr;
        AuthAnswer answer = std::move(self->answer_);
        if (done) done(std::move(answer));
        return G_SOURCE_REMOVE;
      },
      this);
}

void AuthPrompt::ClearPassword() {
  // The field's buffer keeps its text in memory that is wiped when the text is replaced.
  gtk_editable_set_text(GTK_EDITABLE(Control("edPassword")), "");
}

AuthPrompt* AuthPrompt::From(gpointer widget) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(widget));
  return root ? static_cast<AuthPrompt*>(g_object_get_data(G_OBJECT(root), kSelfKey)) : nullptr;
}

void AuthPrompt::OnOkClicked(GtkButton* button, gpointer) {
  if (AuthPrompt* self = From(button)) self->btnOkClick();
}

void AuthPrompt::OnCancelClicked(GtkButton* button, gpointer) {
  if (AuthPrompt* self = From(button)) self->btnCancelClick();
}

gboolean AuthPrompt::OnCloseRequest(GtkWindow*, AuthPrompt* self) {
  self->btnCancelClick();
  return TRUE;  // the prompt's owner destroys it
}

gboolean AuthPrompt::OnKeyPressed(GtkEventControllerKey*, guint key, guint, GdkModifierType state,
                                  AuthPrompt* self) {
  switch (BoxKeyOf(key, state)) {
    case BoxKey::kCancel:
      self->btnCancelClick();
      return TRUE;
    case BoxKey::kConfirm:
      self->btnOkClick();
      return TRUE;
    case BoxKey::kNone:
      break;
  }
  return FALSE;
}

void AuthPrompt::OnUnrealize(GtkWindow* window, AuthPrompt* self) {
  // GTK destroys the dialog with the login window; the prompt keeps its window object, which is
  // no longer a window: the question ends as cancelled.
  if (IsToplevel(window)) return;
  self->destroyed_ = true;
  // GTK would otherwise keep pointing at the login window after it is gone.
  gtk_window_set_transient_for(window, nullptr);
  self->btnCancelClick();
}

}  // namespace cobalune
