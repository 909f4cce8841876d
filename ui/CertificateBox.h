// The box "选择证书" of a server that asks for a client certificate: the certificates on offer
// (name, issuer, validity, where each is and what is wrong with it), a button that adds a
// certificate file (PEM, or PKCS#12 with its password), 确定 to give the chosen one and 取消 to
// give none. A dialog modal to the login window; it knows nothing of the engine: it gets the
// question, asks its owner to open a file, and hands back the answer.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "AuthQuestion.h"
#include "Authentication.h"
#include "GRef.h"
#include "PinBox.h"

namespace cobalune {

class CertificateBox {
 public:
  using Done = std::function<void(AuthAnswer)>;
  // Opens a certificate file for the question (Authentication::AddCertificateFile).
  using FileOpener =
      std::function<Authentication::FileAdded(const std::string& path, const SecretText& password)>;

  // Shows the box over parent (which may be null), the certificate chosen at first selected.
  // done runs exactly once, from the main loop after the box has gone out of sight, unless
  // Close() comes first: with the chosen certificate for 确定, Enter and a double click on a
  // row, cancelled for 取消, Escape, the close button, or GTK destroying the dialog with its
  // parent. done may destroy the box.
  CertificateBox(GtkWindow* parent, const AuthQuestion& question, FileOpener add_file, Done done);
  // As Close().
  ~CertificateBox();
  CertificateBox(const CertificateBox&) = delete;
  CertificateBox& operator=(const CertificateBox&) = delete;

  // Takes the box away without calling done (the question ended otherwise).
  void Close();

  GtkWindow* Window() const { return window_.get(); }
  // A widget of the layout by its id ("lstCertificates", "btnAddFile", "btnOk", "lblProblem"...).
  GtkWidget* Control(const char* id) const;
  bool Asking() const { return !finished_; }
  // The certificates listed, and the one selected (-1: none).
  int Count() const { return count_; }
  int Chosen() const;
  void Choose(int index);
  // The texts of a row, one a line, as a screen reader reads it.
  std::string RowText(int index) const;

  void btnOkClick();
  void btnCancelClick();
  // The file chooser's button; the file picked goes to AddFile.
  void btnAddFileClick();
  // Adds the certificate file at path: a PKCS#12 file asks for its password first.
  void AddFile(const std::string& path);
  // The box asking for a certificate file's password, while it is open.
  PinBox* FilePassword() const { return file_password_.get(); }

 private:
  static CertificateBox* From(gpointer widget);
  static void OnOkClicked(GtkButton* button, gpointer);
  static void OnCancelClicked(GtkButton* button, gpointer);
  static void OnAddFileClicked(GtkButton* button, gpointer);
  static void OnRowActivated(GtkListBox* list, GtkListBoxRow* row, CertificateBox* self);
  static void OnRowSelected(GtkListBox* list, GtkListBoxRow* row, CertificateBox* self);
  static void OnChooserResponse(GtkNativeDialog* chooser, int response, CertificateBox* self);
  static gboolean OnCloseRequest(GtkWindow* window, CertificateBox* self);
  static gboolean OnKeyPressed(GtkEventControllerKey* keys, guint key, guint code,
                               GdkModifierType state, CertificateBox* self);
  static void OnUnrealize(GtkWindow* window, CertificateBox* self);

  void AddRow(const CertificateChoice& choice);
  // Opens the file with the password given (empty: none yet); asks for it when needed.
  void OpenFile(const std::string& path, const SecretText& password, bool refused);
  void ShowProblem(const std::string& text);
  void UpdateButtons();
  void Finish(AuthAnswer answer);

  GRef<GtkBuilder> builder_;
  GRef<GtkWindow> window_;
  GRef<GtkEventController> keys_;
  GRef<GtkFileChooserNative> chooser_;  // while a file is being picked
  std::unique_ptr<PinBox> file_password_;
  std::string host_;
  int count_ = 0;
  bool finished_ = false;
  bool destroyed_ = false;
  guint done_source_ = 0;
  AuthAnswer answer_;  // held only until done runs
  FileOpener add_file_;
  Done done_;
};

}  // namespace cobalune
