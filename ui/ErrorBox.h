// The program's message boxes: the error box that reports an error raised in an event, and the
// start-up error box.
#pragma once

#include <gtk/gtk.h>

#include <exception>
#include <string>

namespace cobalune {

// The message as the error box shows it: with a full stop at the end.
std::string WithFullStop(std::string message);

// A modal message box over parent with one OK button, closed and destroyed by the user;
// type GTK_MESSAGE_ERROR shows the error icon, GTK_MESSAGE_OTHER no icon. Over the login window
// it shows once the window is on the screen (BoxGate): returns the box when it shows now.
GtkWindow* ShowMessageBox(GtkWindow* parent, const std::string& text, const char* title,
                          GtkMessageType type);

// A modal error box over parent: the message, title "Cobalune", error icon, OK.
void ShowErrorBox(GtkWindow* parent, const std::string& message);

// Runs an event's work; an error it raises ends that work and is shown in the error box.
template <typename Work>
void RunEvent(GtkWindow* parent, Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    ShowErrorBox(parent, error.what());
  }
}

// An error that ended the start-up: written to stderr and, when there is a display, shown in
// an "Application Error" box until the user closes it. Returns the process exit status.
int ReportStartupError(const std::exception& error);

}  // namespace cobalune
