// How the desktop knows the launcher's windows: by the id of its .desktop file, which a Wayland
// compositor reads as each window's app id (to find the launcher's name and icon, and to group
// its windows). GTK gives a window the application's id only when the window belongs to the
// application and the application is on the session bus; otherwise it sends the program's name,
// "cobalune", which stays the program's name for the journal and X's window class.
#pragma once

#include <gtk/gtk.h>

namespace cobalune {

// The application's id, the name of resources/com.cobalune.Launcher.desktop without ".desktop".
inline constexpr char kDesktopAppId[] = "com.cobalune.Launcher";

// On Wayland makes sure the compositor sees kDesktopAppId for the window when it maps, whatever
// GTK sent. Call before the window is presented.
void NameForDesktop(GtkWindow* window);

// Makes the window one of the running application's windows, when there is one and the window
// belongs to none, and names it for the desktop (NameForDesktop). The application runs on while
// it has windows: only for windows that end with the login window or before it.
void JoinDesktopApplication(GtkWindow* window);

}  // namespace cobalune
