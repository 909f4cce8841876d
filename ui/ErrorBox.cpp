#include "ErrorBox.h"

#include <cstdio>

#include "BoxGate.h"
#include "DesktopIdentity.h"
#include "Errors.h"
#include "Log.h"

namespace cobalune {

std::string WithFullStop(std::string message) {
  // The empty test comes first because back() needs a character. "Failed" becomes "Failed.", and
  // an empty message becomes ".".
  if (message.empty() || message.back() != '.') message += '.';
  return message;
}

namespace {

GtkWidget* NewMessageDialog(GtkWindow* parent, const std::string& text, const char* title,
                            GtkMessageType type) {
  // The text is passed as an argument, never as a format string.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // On Wayland the app id is sent when the window maps, so this must come before the callers
  // present the dialog.
  JoinDesktopApplication(GTK_WINDOW(dialog));
  if (type == GTK_MESSAGE_ERROR) {
    // GTK 4 message dialogs draw no icon of their own.
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error");
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 48);
    gtk_box_prepend(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), icon);
  }
  return dialog;
}

}  // namespace

GtkWindow* ShowMessageBox(GtkWindow* parent, const std::string& text, const char* title,
                          GtkMessageType type) {
  const BoxKind kind = type == GTK_MESSAGE_ERROR ? BoxKind::kError : BoxKind::kMessage;
  return PresentOver(
      parent, kind,
      [parent, text, title = std::string(title), type] {
        GtkWidget* dialog = NewMessageDialog(parent, text, title.c_str(), type);
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
        gtk_window_present(GTK_WINDOW(dialog));
        return GTK_WINDOW(dialog);
      },
      [text, kind] {
        // The launcher closed after the hand-off before the window could show it.
        if (kind == BoxKind::kError)
          COBALUNE_LOG_EVENT("an error was not shown, the launcher closing: %s", text.c_str());
      });
}

void ShowErrorBox(GtkWindow* parent, const std::string& message) {
  ShowMessageBox(parent, WithFullStop(message), "Cobalune", GTK_MESSAGE_ERROR);
}

int ReportStartupError(const std::exception& error) {
  const std::string text = std::string("Exception ") + ErrorClassName(error) +
                           " in module cobalune.\n" + WithFullStop(error.what());
  fprintf(stderr, "Application Error: %s\n", text.c_str());
  if (gtk_init_check()) {
    GtkWidget* dialog = NewMessageDialog(nullptr, text, "Application Error", GTK_MESSAGE_ERROR);
    // The response handler writes to this local through its address; the loop below keeps the
    // function, and so the flag, alive until then.
    bool closed = false;
    g_signal_connect_swapped(dialog, "response", G_CALLBACK(+[](bool* flag) { *flag = true; }),
                             &closed);
    gtk_window_present(GTK_WINDOW(dialog));
    while (!closed) g_main_context_iteration(nullptr, TRUE);
    gtk_window_destroy(GTK_WINDOW(dialog));
  }
  return 1;
}

}  // namespace cobalune
