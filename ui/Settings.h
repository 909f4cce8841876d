// The title settings dialog: a title of the user's own (their company's name, say) and its
// colour for the login window's header, kept in the Custom section of config.ini.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "GRef.h"
#include "TextForms.h"
#include "Utils.h"

namespace cobalune {

class TextScaleFollower;

// How a modal dialog ended.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TfrmSettings {
 public:
  using CloseHandler = std::function<void(TModalResult)>;

  // Builds the dialog from settings.ui, modal over owner, and runs its creation event. An error
  // of the creation event is reported once the dialog shows. The settings tell where config.ini
  // is; they must outlive the dialog.
  TfrmSettings(GtkWindow* owner, const Settings& settings);
  ~TfrmSettings();
  TfrmSettings(const TfrmSettings&) = delete;
  TfrmSettings& operator=(const TfrmSettings&) = delete;

  // Shows the dialog modally. GTK dialogs do not block: on_close runs once, from the main loop
  // after the dialog has closed, with its result; it may destroy the dialog.
  void ShowModal(CloseHandler on_close);

  GtkWindow* Window() const { return FWindow.get(); }
  // A widget or the colour picker of the layout by its id ("edTitle", "dColor", ...).
  GtkWidget* Control(const char* id) const;
  TModalResult ModalResult() const { return FModalResult; }
  bool Closed() const { return FClosed; }

  // The colour shown by edTitleColor.
  TColor TitleColor() const { return FTitleColor; }
  void SetTitleColor(TColor color);

  // Events.
  void FormCreate();
  void btnSelectColorClick();
  void btnOkClick();
  void btnCancelClick();
  // The colour picker was answered.
  void dColorResponse(int response);

 private:
  static TfrmSettings* From(gpointer object);
  // The handlers named in settings.ui.
  static void OnSelectColorClicked(GtkButton* button, gpointer);
  static void OnOkClicked(GtkButton* button, gpointer);
  static void OnCancelClicked(GtkButton* button, gpointer);
  static void OnColorResponse(GtkDialog* dialog, int response, gpointer);
  static gboolean OnCloseRequest(GtkWindow* window, TfrmSettings* self);
  static void OnUnrealize(GtkWindow* window, TfrmSettings* self);

  // Sets the result and closes the dialog, as a button with a modal result does.
  void CloseWith(TModalResult result);
  // The dialog has closed: hides it and hands the result to the close handler from the loop.
  void FinishModal();

  const Settings& FSettings;
  GRef<GtkBuilder> FBuilder;
  GRef<GtkWindow> FWindow;
  GRef<GtkWindow> dColor;  // the colour picker, a control of the layout like the others
  GRef<GtkCssProvider> FTitleColorStyle;  // edTitleColor's background
  std::unique_ptr<TextScaleFollower> FTextScale;
  bool FDestroyed = false;
  guint FCloseSource = 0;
  std::string FCreateError;  // the creation event's error, reported when the dialog shows
  TColor FTitleColor;
  TModalResult FModalResult = mrNone;
  bool FClosed = false;
  CloseHandler FOnClose;
};

}  // namespace cobalune
