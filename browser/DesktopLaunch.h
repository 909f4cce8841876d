// The desktop's default browser opening an address, its window brought to the front as when the
// desktop starts a program: the browser gets the desktop's activation token for the display the
// launcher is on, in XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID (on Wayland from a compositor
// that offers xdg-activation, on X the startup notification's id), when its .desktop file says it
// takes one (StartupNotify=true). Without a token neither variable is passed on, so a token the
// launcher itself was started with never reaches the browser. Nor do the launcher's additions to
// the hosts trusted with the desktop's Kerberos ticket (KerberosHosts.h).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace cobalune {

// Runs once, from the main loop: with nullptr when the browser was started, or with why not.
using LaunchDone = std::function<void(const GError* error)>;

// Opens uri in the desktop's default program for its scheme. display may be nullptr (no token).
void OpenInDefaultBrowser(GdkDisplay* display, const std::string& uri, LaunchDone done);

}  // namespace cobalune
