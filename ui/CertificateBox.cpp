#include "CertificateBox.h"

#include "AuthWords.h"
#include "BoxKeys.h"
#include "Layout.h"
#include "TextScale.h"

namespace cobalune {

namespace {

constexpr char kSelfKey[] = "cobalune-certificate-box";
constexpr size_t kLongestHost = 100;
constexpr size_t kLongestFileName = 60;

GtkWidget* RowLabel(const std::string& text, const char* css_class) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_widget_add_css_class(label, css_class);
  return label;
}

std::string FileName(const std::string& path) {
  char* base = g_path_get_basename(path.c_str());
  std::string name = ShownText(base, kLongestFileName);
  g_free(base);
  return name;
}

}  // namespace

CertificateBox::CertificateBox(GtkWindow* parent, const AuthQuestion& question, FileOpener add_file,
                               Done done)
    : host_(ShownText(question.host, kLongestHost)),
      add_file_(std::move(add_file)),
      done_(std::move(done)) {
  builder_ = LoadLayout("certificate.ui", {{"btnOkClick", G_CALLBACK(OnOkClicked)},
                                           {"btnCancelClick", G_CALLBACK(OnCancelClicked)},
                                           {"btnAddFileClick", G_CALLBACK(OnAddFileClicked)}});
  window_ = GRef<GtkWindow>::Ref(GTK_WINDOW(Control("dlgCertificate")));
  g_object_set_data(G_OBJECT(window_.get()), kSelfKey, this);
  g_signal_connect(window_.get(), "close-request", G_CALLBACK(OnCloseRequest), this);
  g_signal_connect(window_.get(), "unrealize", G_CALLBACK(OnUnrealize), this);
  // Escape cancels and Enter confirms wherever the focus is, a button's own Enter aside (a row's
  // Enter activates it, which confirms it too).
  keys_ = GRef<GtkEventController>::Adopt(gtk_event_controller_key_new());
  g_signal_connect(keys_.get(), "key-pressed", G_CALLBACK(OnKeyPressed), this);
  gtk_widget_add_controller(GTK_WIDGET(window_.get()),
                            GRef<GtkEventController>::Ref(keys_.get()).release());
  if (parent) gtk_window_set_transient_for(window_.get(), parent);
  ScaleLayout(Control("clientArea"), TextScale(GTK_WIDGET(window_.get())));

  gtk_label_set_text(GTK_LABEL(Control("lblAsker")),
                     ("服务器 " + host_ + " 要求提供证书，请选择用于登录的证书").c_str());
  GtkListBox* list = GTK_LIST_BOX(Control("lstCertificates"));
  g_signal_connect(list, "row-activated", G_CALLBACK(OnRowActivated), this);
  g_signal_connect(list, "row-selected", G_CALLBACK(OnRowSelected), this);
  for (const CertificateChoice& choice : question.certificates) AddRow(choice);
  Choose(question.chosen);
  UpdateButtons();
  GtkListBoxRow* chosen = gtk_list_box_get_selected_row(list);
  GtkListBoxRow* first = gtk_list_box_get_row_at_index(list, 0);
  GtkWidget* focus = chosen  ? GTK_WIDGET(chosen)
                     : first ? GTK_WIDGET(first)
                             : Control("btnAddFile");
  gtk_window_set_focus(window_.get(), focus);
  gtk_window_present(window_.get());
}

CertificateBox::~CertificateBox() {
  Close();
  g_object_set_data(G_OBJECT(window_.get()), kSelfKey, nullptr);
  g_signal_handlers_disconnect_by_data(keys_.get(), this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(Control("lstCertificates"), this);
  if (!destroyed_) gtk_window_destroy(window_.get());
}

void CertificateBox::Close() {
  if (done_source_) g_source_remove(done_source_);
  done_source_ = 0;
  done_ = nullptr;
  answer_ = AuthAnswer();
  finished_ = true;
  file_password_.reset();
  if (chooser_) {
    g_signal_handlers_disconnect_by_data(chooser_.get(), this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser_.get()));
    chooser_.reset();
  }
  if (!destroyed_) gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
}

GtkWidget* CertificateBox::Control(const char* id) const {
  return GTK_WIDGET(gtk_builder_get_object(builder_.get(), id));
}

void CertificateBox::AddRow(const CertificateChoice& choice) {
  GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_margin_start(lines, 8);
  gtk_widget_set_margin_end(lines, 8);
  gtk_widget_set_margin_top(lines, 6);
  gtk_widget_set_margin_bottom(lines, 6);
  std::string spoken = choice.name;
  gtk_box_append(GTK_BOX(lines), RowLabel(choice.name, "certificate-name"));
  for (const std::string* line : {&choice.issuer, &choice.validity, &choice.place}) {
    gtk_box_append(GTK_BOX(lines), RowLabel(*line, "certificate-detail"));
    spoken += "\n" + *line;
  }
  if (!choice.marks.empty()) {
    gtk_box_append(GTK_BOX(lines), RowLabel(choice.marks, "certificate-marks"));
    spoken += "\n" + choice.marks;
  }
  GtkWidget* row = gtk_list_box_row_new();
  gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), lines);
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, spoken.c_str(),
                                 -1);
  g_object_set_data_full(G_OBJECT(row), "cobalune-spoken", g_strdup(spoken.c_str()), g_free);
  gtk_list_box_append(GTK_LIST_BOX(Control("lstCertificates")), row);
  ++count_;
}

int CertificateBox::Chosen() const {
  GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(Control("lstCertificates")));
  return row ? gtk_list_box_row_get_index(row) : -1;
}

void CertificateBox::Choose(int index) {
  GtkListBox* list = GTK_LIST_BOX(Control("lstCertificates"));
  GtkListBoxRow* row = index >= 0 ? gtk_list_box_get_row_at_index(list, index) : nullptr;
  gtk_list_box_select_row(list, row);
  UpdateButtons();
}

std::string CertificateBox::RowText(int index) const {
  GtkListBoxRow* row =
      gtk_list_box_get_row_at_index(GTK_LIST_BOX(Control("lstCertificates")), index);
  const char* spoken =
      row ? static_cast<const char*>(g_object_get_data(G_OBJECT(row), "cobalune-spoken")) : nullptr;
  return spoken ? spoken : "";
}

void CertificateBox::UpdateButtons() {
  gtk_widget_set_visible(Control("lblNone"), count_ == 0);
  gtk_widget_set_visible(Control("scrCertificates"), count_ > 0);
  gtk_widget_set_sensitive(Control("btnOk"), Chosen() >= 0);
}

void CertificateBox::ShowProblem(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(Control("lblProblem")), text.c_str());
  gtk_widget_set_visible(Control("lblProblem"), !text.empty());
}

void CertificateBox::btnOkClick() {
  const int chosen = Chosen();
  if (chosen < 0) return;  // nothing to give: 取消 gives none
  Finish(AuthAnswer::Certificate(chosen));
}

void CertificateBox::btnCancelClick() {
  Finish(AuthAnswer::Cancelled());
}

void CertificateBox::btnAddFileClick() {
  if (finished_ || chooser_) return;
  // The desktop's own file chooser (through its portal where there is one).
  chooser_ = GRef<GtkFileChooserNative>::Adopt(gtk_file_chooser_native_new(
      "添加证书文件", window_.get(), GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消"));
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "证书文件（.p12、.pfx、.pem）");
  for (const char* suffix : {"p12", "pfx", "pem", "crt", "cer"})
    gtk_file_filter_add_suffix(filter, suffix);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser_.get()), filter);
  g_object_unref(filter);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_.get()), TRUE);
  g_signal_connect(chooser_.get(), "response", G_CALLBACK(OnChooserResponse), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_.get()));
}

void CertificateBox::OnChooserResponse(GtkNativeDialog* chooser, int response,
                                       CertificateBox* self) {
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser))) {
      if (char* local = g_file_get_path(file)) {
        path = local;
        g_free(local);
      }
      g_object_unref(file);
    }
  }
  g_signal_handlers_disconnect_by_data(chooser, self);
  // The emission holds the chooser until it returns.
  self->chooser_.reset();
  if (!path.empty()) self->AddFile(path);
}

void CertificateBox::AddFile(const std::string& path) {
  if (finished_) return;
  OpenFile(path, SecretText(), false);
}

void CertificateBox::OpenFile(const std::string& path, const SecretText& password, bool refused) {
  if (!add_file_) return;
  const Authentication::FileAdded added = add_file_(path, password);
  const std::string name = FileName(path);
  switch (added.problem) {
    case FileOpened::Problem::kNone:
      ShowProblem("");
      AddRow(added.choice);
      Choose(count_ - 1);
      gtk_window_set_focus(window_.get(),
                           GTK_WIDGET(gtk_list_box_get_row_at_index(
                               GTK_LIST_BOX(Control("lstCertificates")), count_ - 1)));
      return;
    case FileOpened::Problem::kPasswordNeeded:
    case FileOpened::Problem::kWrongPassword: {
      PinBox::Words words;
      words.title = "输入证书文件密码";
      words.asker = "证书文件“" + name + "”受密码保护，请输入它的密码";
      words.field = "密码";
      words.wrong = "密码不正确";
      words.refused = refused || added.problem == FileOpened::Problem::kWrongPassword;
      file_password_ = std::make_unique<PinBox>(
          window_.get(), words, [this, path](bool confirmed, SecretText secret) {
            // The box that answered goes once the file is opened, or asks again.
            const std::unique_ptr<PinBox> answered = std::move(file_password_);
            if (confirmed) OpenFile(path, secret, true);
            secret.Wipe();
          });
      return;
    }
    case FileOpened::Problem::kNoKey:
      ShowProblem("证书文件“" + name + "”中没有私钥，不能用于登录");
      return;
    case FileOpened::Problem::kUnreadable:
      ShowProblem("无法读取证书文件“" + name + "”");
      return;
  }
}

void CertificateBox::Finish(AuthAnswer answer) {
  if (finished_) return;
  finished_ = true;
  answer_ = std::move(answer);
  file_password_.reset();
  if (!destroyed_) gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
  // done may destroy the box, so it runs outside the dialog's own events.
  done_source_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<CertificateBox*>(data);
        self->done_source_ = 0;
        Done done = std::move(self->done_);
        self->done_ = nullptr;
        AuthAnswer answer = std::move(self->answer_);
        if (done) done(std::move(answer));
        return G_SOURCE_REMOVE;
      },
      this);
}

CertificateBox* CertificateBox::From(gpointer widget) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(widget));
  return root ? static_cast<CertificateBox*>(g_object_get_data(G_OBJECT(root), kSelfKey)) : nullptr;
}

void CertificateBox::OnOkClicked(GtkButton* button, gpointer) {
  if (CertificateBox* self = From(button)) self->btnOkClick();
}

void CertificateBox::OnCancelClicked(GtkButton* button, gpointer) {
  if (CertificateBox* self = From(button)) self->btnCancelClick();
}

void CertificateBox::OnAddFileClicked(GtkButton* button, gpointer) {
  if (CertificateBox* self = From(button)) self->btnAddFileClick();
}

void CertificateBox::OnRowActivated(GtkListBox* list, GtkListBoxRow* row, CertificateBox* self) {
  gtk_list_box_select_row(list, row);
  self->btnOkClick();
}

void CertificateBox::OnRowSelected(GtkListBox*, GtkListBoxRow*, CertificateBox* self) {
  self->UpdateButtons();
}

gboolean CertificateBox::OnCloseRequest(GtkWindow*, CertificateBox* self) {
  self->btnCancelClick();
  return TRUE;  // the box's owner destroys it
}

gboolean CertificateBox::OnKeyPressed(GtkEventControllerKey*, guint key, guint,
                                      GdkModifierType state, CertificateBox* self) {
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

void CertificateBox::OnUnrealize(GtkWindow* window, CertificateBox* self) {
  // GTK destroys the dialog with the login window: the question ends as cancelled.
  if (IsToplevel(window)) return;
  self->destroyed_ = true;
  gtk_window_set_transient_for(window, nullptr);
  self->btnCancelClick();
}

}  // namespace cobalune
