#include "PinBox.h"

#include "BoxKeys.h"
#include "Layout.h"
#include "TextScale.h"

namespace cobalune {

namespace {

constexpr char kSelfKey[] = "cobalune-pin-box";

}  // namespace

PinBox::PinBox(GtkWindow* parent, const Words& words, Done done) : done_(std::move(done)) {
  builder_ = LoadLayout("pin.ui", {{"btnOkClick", G_CALLBACK(OnOkClicked)},
                                   {"btnCancelClick", G_CALLBACK(OnCancelClicked)}});
  window_ = GRef<GtkWindow>::Ref(GTK_WINDOW(Control("dlgPin")));
  g_object_set_data(G_OBJECT(window_.get()), kSelfKey, this);
  g_signal_connect(window_.get(), "close-request", G_CALLBACK(OnCloseRequest), this);
  g_signal_connect(window_.get(), "unrealize", G_CALLBACK(OnUnrealize), this);
  // Escape cancels and Enter confirms wherever the focus is; a key the field's input method
  // composes with is the input method's first, as the controller sees it only as it bubbles.
  keys_ = GRef<GtkEventController>::Adopt(gtk_event_controller_key_new());
  g_signal_connect(keys_.get(), "key-pressed", G_CALLBACK(OnKeyPressed), this);
  gtk_widget_add_controller(GTK_WIDGET(window_.get()),
                            GRef<GtkEventController>::Ref(keys_.get()).release());
  if (parent) gtk_window_set_transient_for(window_.get(), parent);
  ScaleLayout(Control("clientArea"), TextScale(GTK_WIDGET(window_.get())));

  gtk_window_set_title(window_.get(), words.title.c_str());
  // The token's and the certificate's names are set as plain text, never as markup.
  gtk_label_set_text(GTK_LABEL(Control("lblAsker")), words.asker.c_str());
  gtk_label_set_text(GTK_LABEL(Control("lblSecret")), words.field.c_str());
  gtk_label_set_text(GTK_LABEL(Control("lblWrong")), words.wrong.c_str());
  gtk_widget_set_visible(Control("lblWrong"), words.refused);
  gtk_widget_set_visible(Control("lblFinal"), words.final_try);
  gtk_accessible_update_property(GTK_ACCESSIBLE(Control("edSecret")), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 words.field.c_str(), -1);
  gtk_window_set_focus(window_.get(), Control("edSecret"));
  gtk_window_present(window_.get());
}

PinBox::~PinBox() {
  Close();
  g_object_set_data(G_OBJECT(window_.get()), kSelfKey, nullptr);
  g_signal_handlers_disconnect_by_data(keys_.get(), this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  if (!destroyed_) gtk_window_destroy(window_.get());
}

void PinBox::Close() {
  if (done_source_) g_source_remove(done_source_);
  done_source_ = 0;
  done_ = nullptr;
  secret_.Wipe();
  finished_ = true;
  ClearSecret();
  if (!destroyed_) gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
}

GtkWidget* PinBox::Control(const char* id) const {
  return GTK_WIDGET(gtk_builder_get_object(builder_.get(), id));
}

void PinBox::btnOkClick() {
  if (finished_) return;
  secret_ = SecretText(gtk_editable_get_text(GTK_EDITABLE(Control("edSecret"))));
  Finish(true);
}

void PinBox::btnCancelClick() {
  Finish(false);
}

void PinBox::Finish(bool confirmed) {
  if (finished_) return;
  finished_ = true;
  confirmed_ = confirmed;
  ClearSecret();
  if (!destroyed_) gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
  // done may destroy the box, so it runs outside the dialog's own events.
  done_source_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<PinBox*>(data);
        self->done_source_ = 0;
        Done done = std::move(self->done_);
        self->done_ = nullptr;
        SecretText secret = std::move(self->secret_);
        if (done) done(self->confirmed_, std::move(secret));
        return G_SOURCE_REMOVE;
      },
      this);
}

void PinBox::ClearSecret() {
  // The field's buffer keeps its text in memory that is wiped when the text is replaced.
  gtk_editable_set_text(GTK_EDITABLE(Control("edSecret")), "");
}

PinBox* PinBox::From(gpointer widget) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(widget));
  return root ? static_cast<PinBox*>(g_object_get_data(G_OBJECT(root), kSelfKey)) : nullptr;
}

void PinBox::OnOkClicked(GtkButton* button, gpointer) {
  if (PinBox* self = From(button)) self->btnOkClick();
}

void PinBox::OnCancelClicked(GtkButton* button, gpointer) {
  if (PinBox* self = From(button)) self->btnCancelClick();
}

gboolean PinBox::OnCloseRequest(GtkWindow*, PinBox* self) {
  self->btnCancelClick();
  return TRUE;  // the box's owner destroys it
}

gboolean PinBox::OnKeyPressed(GtkEventControllerKey*, guint key, guint, GdkModifierType state,
                              PinBox* self) {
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

void PinBox::OnUnrealize(GtkWindow* window, PinBox* self) {
  // GTK destroys the dialog with its parent: the question ends as cancelled.
  if (IsToplevel(window)) return;
  self->destroyed_ = true;
  gtk_window_set_transient_for(window, nullptr);
  self->btnCancelClick();
}

}  // namespace cobalune
