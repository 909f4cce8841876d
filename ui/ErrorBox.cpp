#include "ui/ErrorBox.h"

#include <cstdio>

#include "config/Errors.h"

namespace cobalune {

std::string WithFullStop(std::string message) {
  if (message.empty() || message.back() != '.') message += '.';
  return message;
}

namespace {

GtkWidget* NewErrorDialog(GtkWindow* parent, const char* title, const std::string& message) {
  // The message is passed as an argument, never as a format string.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  return dialog;
}

}  // namespace

void ShowErrorBox(GtkWindow* parent, const std::string& message) {
  GtkWidget* dialog = NewErrorDialog(parent, "Cobalune", WithFullStop(message));
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

int ReportStartupError(const std::exception& error) {
  const std::string text = std::string("Exception ") + ErrorClassName(error) +
                           " in module cobalune.\n" + WithFullStop(error.what());
  fprintf(stderr, "Application Error: %s\n", text.c_str());
  if (gtk_init_check()) {
    GtkWidget* dialog = NewErrorDialog(nullptr, "Application Error", text);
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
